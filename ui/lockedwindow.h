#pragma once

// The property of a window that stays open when the station locks itself
// (the restart warning, a message, About): it is raised over the full-screen
// window instead of being closed with the windows that edit.
inline constexpr char KeepWhenLocked[] = "keepWhenLocked";
