/*
 * Queues sent records in order for a later reader and passes history records straight on, or drops
 * them when no history is set.
 */
#include "tools/devhost/devhost_controller.h"

#include "framework/qtx_vdevice.h"

namespace p7 {

void DevhostController::SendSP(QTXVDevice& device, int dataId, const unsigned char* record,
                               unsigned int length, bool)
{
    // Copies the bytes and the flag now, as both may change before the queue is read.
    sent.push_back(SentRecord{dataId, device.changed, {record, record + length}});
}

void DevhostController::SaveDeviceHistory(QTXVDevice&, const unsigned char* record,
                                          unsigned int length)
{
    if (history)
        history->append(record, length, savePhase);
}

}  // namespace p7
