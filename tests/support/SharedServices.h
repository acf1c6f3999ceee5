#pragma once

// The program's shared services read their folders and settings once, when first used. A test
// process runs many cases, each with its own HOME: this points them at the current one, so that
// no case sees what an earlier one stored.
namespace SharedServices {

// The assistant engine, the model catalogue, the workflow store, executor and tool service are
// made anew on their next use; the saved servers are read again and the cloud folders looked
// for again.
void renewForCurrentHome();

} // namespace SharedServices
