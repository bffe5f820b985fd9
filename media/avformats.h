#pragma once

// The audio containers of the station's file types, as libavformat names
// its demuxers. Demuxers that follow references (playlists, concat lists,
// image sequences, network descriptions) are left out, so a file cannot
// make a reader open another file or a pipe.
inline constexpr char AudioFormats[] =
    "mp3,wav,w64,ogg,flac,mov,asf,matroska,aiff,aac,ac3,eac3,dts,ape,wv,tta,mpc,mpc8,caf,au,"
    "amr,amrnb,amrwb,dsf,tak,shn,truehd,mlp,loas,xwma,wsaud";
