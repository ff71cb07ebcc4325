// The downloads that the unit tests run in their own process record their
// base paths (InFlightRecord) in a folder of this program's own: the device
// root's folder belongs to the service the end-to-end tests start, whose
// start sweeps every base path recorded there, and those tests run beside
// these.
#include <gtest/gtest.h>

#include <memory>

#include "TestSupport.h"
#include "fetchwell/InFlightRecord.h"

namespace {

class RecordFolderEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        folder_ = std::make_unique<fetchwelltest::TempDir>();
        fetchwell::InFlightRecord::SetFolder(folder_->file("inflight"));
    }

    // The folder stays named: a download thread that outlives the tests
    // must not write into the device root's.
    void TearDown() override { folder_.reset(); }

private:
    std::unique_ptr<fetchwelltest::TempDir> folder_;
};

[[maybe_unused]] ::testing::Environment* const kRecordFolder = ::testing::AddGlobalTestEnvironment(new RecordFolderEnvironment);

}  // namespace
