// Fault kinds passed to the host's two fault builders.
#pragma once

enum generic_fault_kind
{
    GENERIC_FAULT_ACCESS_DENIED = 13,
    GENERIC_FAULT_LOOKUP_FAILED = 15,
    GENERIC_FAULT_STORAGE_FAILED = 18,
};

enum replay_fault_kind
{
    REPLAY_FAULT_INVALID_ARGUMENT = 0,
    REPLAY_FAULT_NO_RECORDING = 1,
    REPLAY_FAULT_UNSUPPORTED_PROTOCOL = 2,
};
