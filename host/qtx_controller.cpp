/*
 * Supplies the do-nothing hooks that stay in force wherever a derived controller does not override
 * them: notifications are dropped, both boolean checks answer false, and InitSetting accepts a
 * configuration without reading it.
 */
#include "host/qtx_controller.h"

void QTXController::SendSP(QTXVDevice&, int, const unsigned char*, unsigned int, bool) {}
void QTXController::Reset(QTXVDevice&) {}
bool QTXController::CheckAOReport(QTXVDevice&, const std::string&, float) { return false; }
void QTXController::CheckThreshold(QTXVDevice&, const std::string&, const std::string&,
                                   const float&, int)
{
}
bool QTXController::DoBatchCheckThreshold(QTXVDevice&, const std::vector<rule_value>&)
{
    return false;
}
void QTXController::SaveDeviceHistory(QTXVDevice&, const unsigned char*, unsigned int) {}
bool QTXController::InitSetting(QTXVDevice&, const Json::Value&) { return true; }
