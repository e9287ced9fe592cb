// SPDX-License-Identifier: GPL-3.0-or-later
// The timetable pages as a screen reader's user or a keyboard user meets
// them: axe-core, run in headless Chromium on the index and on a group's, a
// teacher's and a room's page of the sample school (with clashes and
// parallel lessons, so that every colour of the grid is there), finds no
// violation of any rule it runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "tests/test_support.h"

namespace tto {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::RunCommand;
using testing::TempDir;
using testing::WriteFile;

constexpr char kChromium[] = "/usr/bin/chromium";

// Runs axe-core on the page and writes what it found into the page, where
// the serialized DOM shows it: "axe VERSION" and one line per violation.
constexpr char kRunAxe[] = R"(<script src="axe.min.js"></script>
<script>
axe.run(document).then(function (result) {
  var lines = ['axe ' + axe.version];
  result.violations.forEach(function (v) {
    lines.push(v.id + ' (' + v.impact + '): ' + v.help + ' at ' + v.nodes.map(function (n) {
      return n.target.join(' ') + ' [' + n.failureSummary + ']';
    }).join('; '));
  });
  var out = document.createElement('pre');
  out.id = 'axe-resultado';
  out.textContent = lines.join('\n');
  document.body.appendChild(out);
}, function (error) {
  var out = document.createElement('pre');
  out.id = 'axe-resultado';
  out.textContent = 'axe failed: ' + error;
  document.body.appendChild(out);
});
</script>
)";

std::string Unescape(std::string text) {
  for (const auto& [entity, c] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""},
                                  {"&#39;", "'"}, {"&amp;", "&"}}) {
    for (std::size_t at = 0; (at = text.find(entity, at)) != std::string::npos; ++at) {
      text.replace(at, std::string_view(entity).size(), c);
    }
  }
  return text;
}

// What axe-core reported on `page`, run on a copy of it beside it.
std::string AxeReport(const fs::path& page) {
  std::string html = ReadFile(page);
  const std::size_t body_end = html.rfind("</body>");
  if (body_end == std::string::npos) return "no </body> in " + page.string();
  html.insert(body_end, kRunAxe);
  const fs::path copy = page.parent_path() / ("axe-" + page.filename().string());
  WriteFile(copy, html);
  const TempDir profile;
  const std::string dom = RunCommand(
      std::string(kChromium) +
      " --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking"
      " --disable-component-update --disable-sync --run-all-compositor-stages-before-draw"
      " --virtual-time-budget=30000 --user-data-dir='" + profile.path().string() +
      "' --dump-dom 'file://" + copy.string() + "' 2>/dev/null");
  fs::remove(copy);
  static const std::regex result_re("<pre id=\"axe-resultado\">([\\s\\S]*?)</pre>");
  std::smatch m;
  if (!std::regex_search(dom, m, result_re)) return "axe did not run on " + page.string();
  return Unescape(m[1].str());
}

TEST(TimetablePagesAxe, IndexAndOnePageOfEachKindHaveNoViolation) {
  if (!fs::exists(kChromium)) GTEST_SKIP() << "no Chromium";
  ASSERT_TRUE(fs::exists(TTO_AXE_SCRIPT)) << "axe-core is not installed (npm ci in the build folder)";
  const fs::path source = TTO_SOURCE_DIR;
  const TempDir orve, work, site;
  fs::copy(source / "examples/orve", orve.path(), fs::copy_options::recursive);
  ASSERT_EQ(RunCommand(std::string(TTO_CLI) + " export '" + orve.path().string() +
                       "' --work-folder '" + work.path().string() + "' >/dev/null"),
            "");
  fs::copy_file(source / "examples/tempario/SOLUC.DBF", work / "SOLUC.DBF");
  // A clash for 1ESOA, PGM and A101 each; the sample has parallel lessons.
  testing::AppendLessons(
      work.path(),
      {{.day = 1, .teacher = "PGM", .group = "2BACHA", .subject = "LCL", .room = "A203"},
       {.day = 2, .teacher = "SMC", .group = "1ESOA", .subject = "MAT", .room = "A102"},
       {.day = 5, .teacher = "SMC", .group = "1ESOB", .subject = "LCL", .room = "A101"}});
  int status = 0;
  RunCommand(std::string(TTO_CLI) + " timetable '" + orve.path().string() + "' --work-folder '" +
                 work.path().string() + "' --html '" + site.path().string() + "' >/dev/null 2>&1",
             &status);
  ASSERT_EQ(status, 0);
  fs::copy_file(TTO_AXE_SCRIPT, site / "axe.min.js");

  // The pages as the index links them, whatever their file names.
  const std::string index = ReadFile(site / "index.html");
  std::vector<fs::path> pages = {site / "index.html"};
  for (const char* code : {"1ESOA", "PGM", "A101"}) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(index, m, std::regex("<li><a href=\"([^\"]+)\">" +
                                                       std::string(code) + "</a>")))
        << code;
    pages.push_back(site / m[1].str());
    // Clashes and parallel lessons are on the page.
    EXPECT_NE(ReadFile(pages.back()).find("class=\"choque\""), std::string::npos) << code;
  }
  EXPECT_NE(ReadFile(pages[1]).find("class=\"paralelo\""), std::string::npos);
  for (const fs::path& page : pages) {
    const std::string report = AxeReport(page);
    EXPECT_TRUE(std::regex_match(report, std::regex("axe [0-9.]+"))) << page.filename() << ":\n"
                                                                     << report;
  }
}

}  // namespace
}  // namespace tto
