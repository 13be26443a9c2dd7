#pragma once

// The credential profiles the store knows, one per tab of the configurator
// that takes a credential file. Custom MQTT shares the self-hosted MQTT table
// and file layout and differs only in its success line.
enum class CredentialProfile
{
    AliyunIot,
    TencentIot,
    SelfHostedMqtt,
    CustomMqtt,
    AliyunMq,
};
