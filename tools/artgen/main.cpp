// artgen FOLDER: draws the toolkit's and the program's cursors into FOLDER as
// cursor_<name>.png, with toolkit_cursors.h holding their hot spots for the resource sources, and the edition's
// about picture as edition_about.bmp, and the classic layer's and the arrangement window's small
// bitmaps, the part editors', the tempo-track editor's and the transport panel's as
// bitmap_<name>.bmp (the wave driver's active boxes among them), and the knob's icons as
// icon_<name>.png.

#include <filesystem>
#include <iostream>
#include <string>

#include "tools/artgen/about_art.h"
#include "tools/artgen/audio_art.h"
#include "tools/artgen/bitmap_art.h"
#include "tools/artgen/cursor_art.h"
#include "tools/artgen/driver_art.h"
#include "tools/artgen/editor_art.h"
#include "tools/artgen/knob_art.h"
#include "tools/artgen/mixer_art.h"
#include "tools/artgen/png_image.h"
#include "tools/artgen/program_art.h"
#include "tools/artgen/surround_art.h"
#include "tools/artgen/tempo_art.h"
#include "tools/artgen/transport_art.h"

// The exit code is 2 for a wrong argument count, 1 for the first folder, encoding or write
// failure, and 0 once all files are written. A failure stops the run at once and leaves the files
// already written in the folder, so a non-zero result can mean a partial set.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: artgen FOLDER\n";
        return 2;
    }
    const std::string folder = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The error code is tested, not the returned bool, which is also false when the folder already
    // exists.
    if (ec) {
        std::cerr << folder << ": " << ec.message() << "\n";
        return 1;
    }
    std::vector<artgen::CursorArt> cursors = artgen::toolkit_cursors();
    // The range-for keeps the returned list alive for the whole loop, so its elements can be moved
    // out of it.
    for (artgen::CursorArt& art : artgen::program_cursors())
        cursors.push_back(std::move(art));
    for (artgen::CursorArt& art : artgen::score_note_cursors())
        cursors.push_back(std::move(art));
    std::string error;
    // Only read here, because the same list gives the header its hot spots at the end.
    for (const artgen::CursorArt& art : cursors) {
        const std::string path = folder + "/" + artgen::image_file_name(art);
        const std::vector<uint8_t> png = artgen::png_of(art, &error);
        // An empty PNG counts as a failed encoding, and the || then skips the write, so no empty
        // file takes the image's place.
        if (png.empty() || !artgen::write_file(path, png, &error)) {
            std::cerr << path << ": " << error << "\n";
            return 1;
        }
    }
    const std::string about = folder + "/edition_about.bmp";
    if (!artgen::write_file(about, artgen::about_picture_bmp(), &error)) {
        std::cerr << about << ": " << error << "\n";
        return 1;
    }
    // These have their own type and encoder, so they can't join the colour list below.
    for (const artgen::MonoArt& art : artgen::classic_bitmaps()) {
        const std::string path = folder + "/" + artgen::bitmap_file_name(art);
        if (!artgen::write_file(path, artgen::mono_bmp(art), &error)) {
            std::cerr << path << ": " << error << "\n";
            return 1;
        }
    }
    // The colour bitmaps are gathered first, so that one loop names, encodes and writes them all
    // the same way. A new set has to be appended before that loop.
    std::vector<artgen::ColourArt> colour = artgen::program_bitmaps();
    // Only the art is kept: the file name is made from it, and the resource name is dropped.
    for (artgen::NamedArt& named : artgen::editor_bitmaps())
        colour.push_back(std::move(named.art));
    for (artgen::ColourArt& art : artgen::audio_track_bitmaps())
        colour.push_back(std::move(art));
    for (artgen::ColourArt& art : artgen::audio_data_bitmaps())
        colour.push_back(std::move(art));
    for (artgen::ColourArt& art : artgen::tempo_editor_bitmaps())
        colour.push_back(std::move(art));
    for (artgen::ColourArt& art : artgen::surround_bitmaps())
        colour.push_back(std::move(art));
    for (artgen::ColourArt& art : artgen::transport_bitmaps())
        colour.push_back(std::move(art));
    for (artgen::ColourArt& art : artgen::audio_mixer_bitmaps())
        colour.push_back(std::move(art));
    for (artgen::ColourArt& art : artgen::score_bitmaps())
        colour.push_back(std::move(art));
    for (artgen::ColourArt& art : artgen::knob_pointer_bitmaps())
        colour.push_back(std::move(art));
    for (artgen::ColourArt& art : artgen::wave_driver_bitmaps())
        colour.push_back(std::move(art));
    for (const artgen::ColourArt& art : colour) {
        const std::string path = folder + "/" + artgen::bitmap_file_name(art);
        if (!artgen::write_file(path, artgen::colour_bmp(art), &error)) {
            std::cerr << path << ": " << error << "\n";
            return 1;
        }
    }
    // The icons go out as PNG because their clear pixels need an alpha channel; the pointers above
    // stay BMPs.
    for (const artgen::IconArt& icon : artgen::knob_icons()) {
        const std::string path = folder + "/" + icon.file;
        const std::vector<uint8_t> png = artgen::png_of_rgba(icon.art.width, icon.art.height, artgen::icon_rgba(icon), &error);
        if (png.empty() || !artgen::write_file(path, png, &error)) {
            std::cerr << path << ": " << error << "\n";
            return 1;
        }
    }
    // Reached only when all the images are out. It takes the toolkit, program and score cursors
    // together.
    const std::string header = artgen::hot_spot_header(cursors);
    const std::string path = folder + "/toolkit_cursors.h";
    if (!artgen::write_file(path, std::vector<uint8_t>(header.begin(), header.end()), &error)) {
        std::cerr << path << ": " << error << "\n";
        return 1;
    }
    return 0;
}
