// Resource type and id numbers shared by the .rc files and the code.
#pragma once
#define TW_RT_STANDBYIMAGE 1024
#define TW_RT_INSTALLER 1025
#define TW_RT_USAGE 1026
