#pragma once

// The numbers of the resources in Fenquil.rc, shared by the resource script and the code.
#define IDI_FENQUIL 1
#define IDR_START_JPG 101
#define IDR_START_DOWN_JPG 102
#define IDR_STOP_JPG 103
#define IDR_STOP_DOWN_JPG 104
