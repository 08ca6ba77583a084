// The program's entry point, alone in its file so that a program that has its own main() (a
// test) does not link this one.
#include <afxwin.h>

int main(int argc, char **argv)
{
    return AfxWinMain(argc, argv);
}
