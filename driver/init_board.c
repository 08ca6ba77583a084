#include "zarn.h"

VOID ZarnInitBoard(PZarn_DEVICE_EXTENSION Extension)
{
    DbgPrint("\tEntering ZarnInitBoard()...\n");
    DbgPrint("\t\tAddress = 0x%2x, value = 0x%2x", ZarnRegisterAddress(Extension, ZARN_CONTROL_REGISTER),
             Extension->Direction);
    ZarnWriteRegister(Extension, ZARN_CONTROL_REGISTER, Extension->Direction);
    DbgPrint("\tExiting ZarnInitBoard()...\n");
}
