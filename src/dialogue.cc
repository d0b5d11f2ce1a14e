#include "dialogue.h"

#include <cstdint>
#include <string_view>

namespace zins {
namespace {

// The screen texts, Windows-1252. Every banner line is 63 characters: a
// 51-character frame indented by 12 spaces.
constexpr std::string_view kFrameEdge =
    "            |-------------------------------------------------|";
constexpr std::string_view kTitle =
    "            |  Z I N S B E R E C H N U N G S P R O G R A M M  |";
constexpr std::string_view kTitleUnderline =
    "            |  ---------------------------------------------  |";
constexpr std::string_view kEmptyFrame =
    "            |                                                 |";
constexpr std::string_view kAuthor =
    "            |        programmiert von Quarvelinstobrand       |";
constexpr std::string_view kTool =
    "            |        programmiert mit Zelvarokompilerix       |";
constexpr std::string_view kWelcome = "                   Willkommen beim Zinsberechnungsprogramm!";
constexpr std::string_view kFirstRule =
    "_________________________________________________________________________";
// The three prompts are 35 characters each, so the answers line up.
constexpr std::string_view kCapitalPrompt = "Geben Sie das Kapital ein (in DM): ";
constexpr std::string_view kRatePrompt = "Geben Sie den Zinsatz ein (in  %): ";
constexpr std::string_view kDaysPrompt = "Geben Sie die Tage ein:            ";
constexpr std::string_view kSecondRule =
    "__________________________________________________________________________";
constexpr std::string_view kResultLabel = "Das Ergebnis sind ";
constexpr std::string_view kResultUnit = " DM";
constexpr std::string_view kClosingPrompt =
    "B dr\xFC"
    "cken zum Beenden ";

static_assert(kFrameEdge.size() == 63 && kTitle.size() == 63 && kTitleUnderline.size() == 63 &&
              kEmptyFrame.size() == 63 && kAuthor.size() == 63 && kTool.size() == 63);
static_assert(kWelcome.size() == 59 && kFirstRule.size() == 73 && kSecondRule.size() == 74);
static_assert(kCapitalPrompt.size() == 35 && kRatePrompt.size() == 35 && kDaysPrompt.size() == 35);
static_assert(kClosingPrompt.size() == 22);

void WriteLine(OutputStream& out, std::string_view text) {
  out.WriteText(text);
  out.WriteLineEnd();
}

}  // namespace

float ComputeInterest(float kapital, float zinssatz, float tage) {
  // kapital * zinssatz is exact (two 24-bit significands need 48 bits); the
  // second product and the quotient round to double, then once to float.
  double product = static_cast<double>(kapital) * static_cast<double>(zinssatz);
  product *= static_cast<double>(tage);
  return static_cast<float>(product / 36000.0);
}

void RunDialogue(OutputStream& out, InputStream& in) {
  for (std::string_view line : {kFrameEdge, kTitle, kTitleUnderline, kEmptyFrame, kAuthor,
                                kEmptyFrame, kTool, kEmptyFrame, kFrameEdge}) {
    WriteLine(out, line);
  }
  out.WriteLineEnd();
  WriteLine(out, kWelcome);
  out.WriteLineEnd();
  WriteLine(out, kFirstRule);
  out.WriteLineEnd();

  // A read that fails leaves its value alone, so every value starts at 0.
  float kapital = 0.0f;
  float zinssatz = 0.0f;
  float tage = 0.0f;
  out.WriteText(kCapitalPrompt);
  in.ReadNumber(kapital);
  out.WriteText(kRatePrompt);
  in.ReadNumber(zinssatz);
  out.WriteText(kDaysPrompt);
  in.ReadNumber(tage);
  out.WriteLineEnd();

  float ergebnis = ComputeInterest(kapital, zinssatz, tage);
  WriteLine(out, kSecondRule);
  out.WriteLineEnd();
  out.WriteText(kResultLabel);
  out.WriteNumber(ergebnis);
  out.WriteText(kResultUnit);
  out.WriteLineEnd();
  out.WriteLineEnd();

  // Any entry ends the wait; its value is not used.
  int32_t closing_entry = 0;
  out.WriteText(kClosingPrompt);
  in.ReadInteger(closing_entry);
  out.WriteLineEnd();
}

}  // namespace zins
