#pragma once

// MQTT host domains of the public clouds. A device's broker is its own
// identifier (product key, product id or instance id) under one of these.
namespace CloudDomains {

// Aliyun IoT Platform, Shanghai region.
inline constexpr char AliyunIot[] = "iot-as-mqtt.cn-shanghai.aliyuncs.com";
// Aliyun MQ for IoT.
inline constexpr char AliyunMq[] = "mqtt.aliyuncs.com";
// Tencent IoT Hub.
inline constexpr char TencentIot[] = "iotcloud.tencentdevices.com";

} // namespace CloudDomains
