// The subcommands of halvora-assets, each implemented beside the generators it drives.
#pragma once

namespace halvora::assetgen {

// Codecs: encode-picture, decode-picture, encode-grey, decode-grey.
int runCodecCommand(int argc, char** argv);
// generate-art DIR: every picture asset; sheet OUT.png: the contact sheet of the embedded pictures.
int runArtCommand(int argc, char** argv);
// luma CAPTURE.y4m TRACE.csv: mean luma, white and black share of every order of a capture.
int runLumaCommand(int argc, char** argv);
// flashes CAPTURE.y4m TRACE.csv: general and red flashes per order; exit 1 when a second holds more than 3.
int runFlashesCommand(int argc, char** argv);
// generate-music DIR: the module "wenmoor.it" (and test fixtures).
int runMusicCommand(int argc, char** argv);
// icons DIR: the program's icon at every install size (DIR/NxN/apps/halvora.png).
int runIconCommand(int argc, char** argv);

}  // namespace halvora::assetgen
