#pragma once
// The notification event of every component: a handler with the object that fires it
// as Sender. Empty means not assigned.
#include <functional>

using TNotifyEvent = std::function<void(void* Sender)>;
