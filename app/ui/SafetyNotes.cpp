/*
 * Shows and hides one panel through two operations registered by name; with no Panel set, both do
 * nothing.
 */
#include "app/ui/SafetyNotes.h"

#include "engine/core/Operations.h"

namespace varnelar {

SafetyNotes::~SafetyNotes() = default;

void SafetyNotes::Open() {
    if (Panel) Panel->setActive(true);
}

void SafetyNotes::Close() {
    if (Panel) Panel->setActive(false);
}

namespace {
const auto operations = engine::operationsOf<SafetyNotes>("SafetyNotes")
                            .add("Open", &SafetyNotes::Open)
                            .add("Close", &SafetyNotes::Close);
} // namespace

} // namespace varnelar
