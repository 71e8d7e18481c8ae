// The mode table.
#include "engine/engine.h"

namespace core {

// Maps each mode word to the module, entry point and call shape that start it. The kNode and
// kCnode rows share module, entry and shape, and differ only in the flag that adds
// fake_client=True.
const ModeRow kModeRows[] = {
    {kStream, kModCreateLiveStream, kMain, CallShape::kAppTypeAndParams, false},
    {kNode, kModCreateNode, kMain, CallShape::kAppTypeAndParams, false},
    {kCreateMultiStream, kModCreateMultiTorrent, kMain, CallShape::kParamsOnly, false},
    {kCnode, kModCreateNode, kMain, CallShape::kAppTypeAndParams, true},
    {kClientConsole, kModEngineConsole, kStart, CallShape::kAppTypeAndInstallDir, false},
    {kClientGtk, kModEngineGtk, kStart, CallShape::kAppTypeAndInstallDir, false},
    {kClientWx, kModEngineWx, kStart, CallShape::kAppTypeAndInstallDir, false},
    {kTracker, kModCreateTracker, kMain, CallShape::kAppTypeAndParams, false},
};

// Taken from the array's size, so an added row is counted.
const int kModeRowCount = sizeof(kModeRows) / sizeof(kModeRows[0]);

}  // namespace core
