#pragma once
// The steps both multiple-path flows share: post a signed-URL form and read its answer, and
// start a batch of downloads on the loading screen.
#include "app/sync/Records.h"
#include "engine/core/Routine.h"
#include "engine/net/FormData.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varnelar::signedUrls {

using Splitter = std::function<std::string(const std::string&)>;

// Posts the form to the API address and reads the answer into `out`. Entries without a URL or
// whose file name would leave its folder are dropped, with a warning naming the name. On any
// failure (no address, network or HTTP error, an answer that does not read or is larger than
// protocol::MaxJsonAnswer, one that does not list every name in `asked`, whatever its status
// says) it shows the failure notice and leaves `out` empty.
engine::Routine request(engine::FormData form, std::optional<Response>& out, const char* who,
                        Splitter fileName, std::vector<std::string> asked);

// Counts the batch, shows the loading screen and lets the fills follow the downloads.
void beginBatch(std::size_t files);

// What differs between the marker batch and the bulk batch.
struct Batch {
    const char* who;                // names the flow in warnings
    Splitter fileName;              // the file name within a key
    std::string folder;             // where the files go, with its trailing "/"
    std::vector<std::string> asked; // the file names the form asks for
    std::function<void()> listen;   // subscribes the flow's finish handler, once per file
    std::function<void()> nothing;  // the answer listed no file, or none needs fetching
    // A listed file already in place as listed, not fetched again; null: fetch every file.
    std::function<bool(const Data&)> inPlace = {};
};

// The whole batch: posts the form, waits for and checks the answer (see request), keeps it in
// `kept`, then downloads its files (downloadEach). `kept` must outlive the routine: a field of
// the component that runs it.
engine::Routine run(engine::FormData form, Batch batch, Response& kept);

// One file at a time through the download slot, from the batch's own copy of the list, so that
// a later request cannot change it underneath (less the files in place): waits while the slot
// is busy, counts the file,
// subscribes the finish handler and hands the file to the slot, which streams it into the
// batch's folder.
engine::Routine downloadEach(std::vector<Data> files, Batch batch);

} // namespace varnelar::signedUrls
