#pragma once

#include "mqttparameters.h"
#include "schemeinputs.h"

// The seven ways of turning a device's cloud credentials into MQTT connection
// parameters. Each returns false, leaving *out untouched, when one of its
// required fields is empty; no other input is refused. Text enters the
// hashes as Latin-1 (characters outside it become '?').
namespace MqttSchemes {

// Debug output of the schemes (server, and for Aliyun IoT the signed content
// and secret); the command line switches it off so scripts only see results.
inline constexpr char DiagnosticsCategory[] = "fenwright.schemes";

// Aliyun IoT Platform. A non-empty domainName replaces the whole broker host
// (it is written after "1883," as typed).
bool aliyunIot(const AliyunDevice &device, const QString &domainName, MqttParameters *out);
// Aliyun IoT Platform, payment-terminal topics.
bool aliyunPayment(const AliyunDevice &device, MqttParameters *out);
// Aliyun IoT Platform, bank-terminal topics.
bool aliyunBank(const AliyunDevice &device, MqttParameters *out);
bool tencentIot(const TencentDevice &device, MqttParameters *out);
bool selfHosted(const SelfHostedBroker &broker, MqttParameters *out);
bool aliyunMq(const MqClient &client, MqttParameters *out);
bool huaweiIot(const HuaweiDevice &device, MqttParameters *out);

} // namespace MqttSchemes
