#pragma once
// Which of the libraries opened at first use a process has opened so far.
namespace engine::lazy {
bool codecsLoaded();       // FFmpeg
bool windowSystemLoaded(); // SDL
bool soundSystemLoaded();  // OpenAL
bool soundFilesLoaded();   // libsndfile
} // namespace engine::lazy
