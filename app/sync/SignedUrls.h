#pragma once
// The steps both multiple-path flows share: post a signed-URL form and read its answer, and
// start a batch of downloads on the loading screen.
#include "app/sync/Records.h"
#include "engine/core/Routine.h"
#include "engine/net/FormData.h"

#include <functional>
#include <optional>
#include <string>

namespace varnelar::signedUrls {

using Splitter = std::function<std::string(const std::string&)>;

// Posts the form to the API address and reads the answer into `out`. On any failure (no
// address, network or HTTP error, an answer that does not read) it shows the failure notice
// and leaves `out` empty. Entries without a URL or whose file name would leave its folder are
// dropped, with a warning naming the name.
engine::Routine request(engine::FormData form, std::optional<Response>& out, const char* who,
                        Splitter fileName);

// Counts the batch, shows the loading screen and lets the fills follow the downloads.
void beginBatch(const Response& response);

} // namespace varnelar::signedUrls
