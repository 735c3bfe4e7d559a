#pragma once
// Frames as rooms and cameras spoil them: uneven light, glare that clips to white, the noise of a
// dim room. What the search and the re-alignment look at instead of the raw grey frame.
#include <opencv2/core.hpp>

namespace engine::tracking::detail {

// The camera noise of a grey frame, standard deviation in grey levels (robust: from the
// differences of neighbouring pixels, which print edges barely move).
double noiseLevel(const cv::Mat& gray);

// The frame the search detects its features in: smoothed as much as its noise asks (or lightly,
// when JPEG blocks show), and its contrast stretched where the light is poor, so that a dim, noisy
// or pale page keeps the corners of its print rather than those of the noise or the blocks. The
// same frame when it needs none of it.
cv::Mat searchView(const cv::Mat& gray);

// Where the search may take features: everywhere but in and around clipped glare, whose rim makes
// corners of its own that move with the light. Empty (everywhere) when nothing is clipped.
cv::Mat searchMask(const cv::Mat& gray);

// Local contrast normalisation: each pixel against the mean and spread of its neighbourhood
// (Gaussian, `sigma` px), as 8-bit around 128. Light falling off across the page and the bloom of
// a glare become flat; the print stays.
cv::Mat localContrast(const cv::Mat& gray, double sigma);

// Pixels at or near the sensor's white (255 minus `margin`), grown by `grow` px: what they
// showed is lost, and the edges of a clipped region move with the glare, not with the page.
cv::Mat clippedMask(const cv::Mat& gray, int grow, int margin = 6);

} // namespace engine::tracking::detail
