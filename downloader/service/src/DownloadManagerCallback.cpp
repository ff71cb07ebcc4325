#include "pncdm/DownloadManagerCallback.h"

namespace pncdm {

DownloadManagerCallback* download_manager_callback = nullptr;

}  // namespace pncdm
