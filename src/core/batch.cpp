#include "core/batch.h"

namespace velmora {

BatchSummary BatchRunner::applyToOthers(const std::vector<BatchMember>&, int) { return {}; }
BatchSummary BatchRunner::upgradeAll(const std::vector<BatchMember>&, int) { return {}; }
void BatchRunner::copySettings(const std::vector<BatchMember>&, int, int) {}

}  // namespace velmora
