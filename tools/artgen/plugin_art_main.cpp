// plugin_art LIBRARY FOLDER: draws the library's editor bitmaps into FOLDER as 4-bit BMP files
// and writes LIBRARY.lrs, the resource source that lists them.

#include <iostream>
#include <string>

#include "tools/artgen/art_canvas.h"
#include "tools/artgen/plugin_art.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: plugin_art LIBRARY FOLDER\n";
        return 2;
    }
    const std::string library = argv[1];
    const auto pictures = artgen::plugin_bitmaps(library);
    if (pictures.empty()) {
        std::cerr << library << ": no such library\n";
        return 2;
    }
    std::string error;
    if (!artgen::write_bitmap_resources(argv[2], library + ".lrs", "The " + library + " editor's bitmaps, drawn by plugin_art.",
                                        pictures, &error)) {
        std::cerr << error << "\n";
        return 1;
    }
    return 0;
}
