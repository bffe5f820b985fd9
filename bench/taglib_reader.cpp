// Bench-only peer: prints path TAB title TAB artist TAB album for each file,
// read with TagLib. Built by bench/media.sh; not part of the product.
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <cstdio>

int main(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        TagLib::FileRef f(argv[i], false);
        if (f.isNull() || !f.tag()) {
            std::printf("%s\t\t\t\n", argv[i]);
            continue;
        }
        const TagLib::Tag* t = f.tag();
        std::printf("%s\t%s\t%s\t%s\n", argv[i], t->title().toCString(true),
                    t->artist().toCString(true), t->album().toCString(true));
    }
    return 0;
}
