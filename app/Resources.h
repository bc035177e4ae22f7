#pragma once
// Resource identifiers of Taveno.exe.
#define IDI_TAVENO 1
