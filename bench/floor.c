/* The floor for one typical run ("1000 5 30 B" from a file): a static C
   program that makes the same writes and reads with the same bytes and does
   nothing else. bench/floor_ratio.sh compares the real program with it. */
#include <unistd.h>

static const char kScreen[] =
    "            |-------------------------------------------------|\r\n"
    "            |  Z I N S B E R E C H N U N G S P R O G R A M M  |\r\n"
    "            |  ---------------------------------------------  |\r\n"
    "            |                                                 |\r\n"
    "            |        programmiert von Quarvelinstobrand       |\r\n"
    "            |                                                 |\r\n"
    "            |        programmiert mit Zelvarokompilerix       |\r\n"
    "            |                                                 |\r\n"
    "            |-------------------------------------------------|\r\n"
    "\r\n"
    "                   Willkommen beim Zinsberechnungsprogramm!\r\n"
    "\r\n"
    "_________________________________________________________________________\r\n"
    "\r\n"
    "Geben Sie das Kapital ein (in DM): ";
static const char kRest[] =
    "Geben Sie den Zinsatz ein (in  %): "
    "Geben Sie die Tage ein:            "
    "\r\n"
    "__________________________________________________________________________\r\n"
    "\r\n"
    "Das Ergebnis sind 4.16667 DM\r\n"
    "\r\n"
    "B dr\xFC"
    "cken zum Beenden "
    "\r\n";

int main(void) {
  char input[512];
  /* The first 512 held bytes leave with their carriage returns: 520 bytes. */
  if (write(1, kScreen, 520) != 520) return 1;
  if (write(1, kScreen + 520, sizeof kScreen - 1 - 520) < 0) return 1;
  if (read(0, input, sizeof input) < 0) return 1;
  if (write(1, kRest, 35) < 0) return 1;
  if (write(1, kRest + 35, 35) < 0) return 1;
  if (write(1, kRest + 70, sizeof kRest - 1 - 70 - 2) < 0) return 1;
  if (write(1, kRest + sizeof kRest - 1 - 2, 2) < 0) return 1;
  return 0;
}
