// The unit's tools' outputs as the status notifications carry them: real
// outputs of the package tool, uname and uptime (full and small-system
// forms), and hostile ones (no line feed, empty, NUL bytes, over-long,
// "Version" in the wrong place).
#include <gtest/gtest.h>

#include <string>

#include "trapcast/salidas_unidad.h"

namespace {

using namespace norva;

// Returned by the helpers below when textoDeSalida gives no text, so a case that expects it checks
// that the output was refused and the earlier text kept, not turned into some string; the empty
// outputs show this.
constexpr const char* kNada = "(keeps the last text)";

// What one output becomes, as refrescaIdentidad / leeEstadoUnidad take it.
std::string version(const std::string& salida) {
  // Two steps: lineasVersion first picks the lines out of the whole package report, then
  // textoDeSalida turns them into text or nothing, and only text reaches versionSoftware; for
  // example "Version: 2.4.1-r3\n" gives "2.4.1-r3", while a report with no such line gives kNada.
  const auto t = textoDeSalida(lineasVersion(salida));
  return t ? versionSoftware(*t) : kNada;
}
std::string kernel(const std::string& salida) {
  // Kernel and uptime take the same text step with no line pick, so several lines stay whole; they
  // differ only in width, as the over-long case shows: 4096 bytes give 255 for the kernel and 80
  // for the uptime.
  const auto t = textoDeSalida(salida);
  return t ? versionKernel(*t) : kNada;
}
std::string uptime(const std::string& salida) {
  const auto t = textoDeSalida(salida);
  return t ? textoUptime(*t) : kNada;
}

// Each row is a trace name, the raw tool output and the text expected from it.
TEST(SalidasUnidad, SoftwareVersionFromThePackageReport) {
  const struct {
    const char* nombre;
    std::string salida;
    std::string esperado;
  } casos[] = {
      {"package report",
       "Package: norva-qzt\nVersion: 2.4.1-r3\nDepends: libc6\nStatus: install user installed\n"
       "Architecture: arm\nInstalled-Time: 1700000000\n",
       "2.4.1-r3"},
      {"only the version line", "Version: 2.4.1-r3\n", "2.4.1-r3"},
      {"last line without a line feed loses its last byte", "Package: x\nVersion: 2.4.1-r3", "2.4.1-r"},
      {"a long version is cut at 20 bytes", "Version: 1234567890123456789012345\n", "12345678901234567890"},
      {"two lines with the word: both, cut at 20", "Version: 1.0\nArchitecture-Version: 7\n", "1.0\nArchitecture-Ver"},
      {"the word later in the line: the offset is blind", "Source-Version: 3.1\n", "rsion: 3.1"},
      {"nothing past the prefix", "Version:\n", "not available"},
      {"exactly the prefix", "Version: \n", "not available"},
      {"one byte past the prefix", "Version: 9\n", "9"},
      {"CRLF line ends keep the CR", "Version: 2.4\r\n", "2.4\r"},
      {"no version line", "Package: norva-qzt\nStatus: not-installed\n", kNada},
      {"tool printed nothing", "", kNada},
      {"the word split over two lines", "Vers\nion: 1\n", kNada},
      {"NUL bytes pass as they are", std::string("Version: 1\0002\n", 13), std::string("1\0002", 3)},
      {"a line of 4 KiB", "Version: " + std::string(4096, 'v') + "\n", std::string(20, 'v')},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(version(c.salida), c.esperado);
  }
}

// One output per row is read both as kernel text and as uptime text, each with its own expected
// result.
TEST(SalidasUnidad, KernelVersionAndUptime) {
  const struct {
    const char* nombre;
    std::string salida;
    std::string kernel;
    std::string uptime;
  } casos[] = {
      {"uname -rv", "6.1.0-13-armmp #1 SMP Debian 6.1.55-1 (2023-09-29)\n",
       "6.1.0-13-armmp #1 SMP Debian 6.1.55-1 (2023-09-29)", "6.1.0-13-armmp #1 SMP Debian 6.1.55-1 (2023-09-29)"},
      {"uptime", " 10:03:21 up 2 days,  3:04,  1 user,  load average: 0.00, 0.01, 0.05\n",
       " 10:03:21 up 2 days,  3:04,  1 user,  load average: 0.00, 0.01, 0.05",
       " 10:03:21 up 2 days,  3:04,  1 user,  load average: 0.00, 0.01, 0.05"},
      {"small-system uptime", " 00:01:07 up 1 min,  load average: 0.42, 0.10, 0.03\n",
       " 00:01:07 up 1 min,  load average: 0.42, 0.10, 0.03", " 00:01:07 up 1 min,  load average: 0.42, 0.10, 0.03"},
      {"a line feed alone", "\n", "", ""},
      {"no line feed: the last byte goes all the same", "6.1.0", "6.1.", "6.1."},
      {"nothing", "", kNada, kNada},
      {"several lines stay whole", "a\nb\n", "a\nb", "a\nb"},
      {"over-long output", std::string(4096, 'k') + "\n", std::string(255, 'k'), std::string(80, 'k')},
      {"NUL and control bytes", std::string("\0\x1b[2J\n", 6), std::string("\0\x1b[2J", 5),
       std::string("\0\x1b[2J", 5)},
  };
  // The same output goes through both helpers, so a row shows where the two widths part and where
  // they agree.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(kernel(c.salida), c.kernel);
    EXPECT_EQ(uptime(c.salida), c.uptime);
  }
}

}  // namespace
