#include "report_error.h"

void ReportError(LPCSTR Title, LPCSTR Text)
{
    MessageBoxA(NULL, Text, Title, MB_OK);
}
