#pragma once
// devhost's controller: keeps each record the device sends, so that the run
// loop can report the round, and appends history records to the history.

#include <memory>
#include <vector>

#include "host/qtx_controller.h"
#include "tools/common/history.h"

namespace p7 {

struct SentRecord {
    int dataId = 0;
    bool changed = false;  // the device's flag while the record was sent
    std::vector<unsigned char> bytes;
};

class DevhostController : public QTXController {
public:
    std::vector<SentRecord> sent;  // taken and emptied by the run loop
    std::unique_ptr<History> history;
    SavePhase savePhase;  // told each step of a save: the history's append and the cache's

    void SendSP(QTXVDevice& device, int dataId, const unsigned char* record, unsigned int length,
                bool urgent) override;
    void SaveDeviceHistory(QTXVDevice& device, const unsigned char* record,
                           unsigned int length) override;
};

}  // namespace p7
