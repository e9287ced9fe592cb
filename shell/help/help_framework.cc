// SPDX-License-Identifier: GPL-3.0-or-later
// File: shell/help/help_framework.cc
#include "shell/help/help_framework.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace tto::help {
namespace {

// Order of the manager's sorted lists: by text, ignoring letter case.
bool LessIgnoringCase(const std::string& a, const std::string& b) {
  // Each byte passes through unsigned char before tolower, which keeps bytes above 127 defined.
  // Multibyte UTF-8 letters are compared byte by byte, without case folding.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](unsigned char x, unsigned char y) {
                                        return std::tolower(x) < std::tolower(y);
                                      });
}

bool EndsWithIgnoringCase(const std::string& text, const std::string& tail) {
  if (text.size() < tail.size()) return false;
  // Only the last tail.size() bytes are compared. For example, "ORVE.HLP" ends with ".hlp", while
  // "ORVE.chm" does not.
  return std::equal(tail.begin(), tail.end(), text.end() - tail.size(),
                    [](unsigned char x, unsigned char y) {
                      return std::tolower(x) == std::tolower(y);
                    });
}

// The framework's own viewer for WinHelp (.hlp) files. It asks the installed
// WinHelp tester before every keyword, topic and context request; without a
// tester it claims .hlp files. There is no WinHelp on this platform, so what
// it accepts it cannot show.
class WinHelpViewer : public IExtendedHelpViewer {
 public:
  // The viewer keeps a reference to the application, so the application must outlive it.
  explicit WinHelpViewer(const HelpApplication& application) : application_(application) {}

  // The link is weak because the manager owns this viewer through a shared_ptr; a strong link back
  // would form a cycle.
  void SetManager(std::weak_ptr<IHelpManager> manager) { manager_ = std::move(manager); }

  std::string GetViewerName() override { return "WinHelp"; }
  int UnderstandsKeyword(const std::string& keyword) override {
    // An installed tester is asked first on every call, and its answer replaces the file-extension
    // test.
    if (IWinHelpTester* tester = application_.WinHelpTester()) {
      return tester->CanShowALink(keyword, HelpFile()) ? 1 : 0;
    }
    return IsWinHelpFile(HelpFile()) ? 1 : 0;
  }
  std::vector<std::string> GetHelpStrings(const std::string& keyword) override {
    if (IWinHelpTester* tester = application_.WinHelpTester()) {
      return tester->GetHelpStrings(keyword);
    }
    // Without a tester, each keyword gives one line prefixed with the viewer name, for example
    // "WinHelp: Tablas".
    return {GetViewerName() + ": " + keyword};
  }
  bool CanShowTableOfContents() override { return true; }
  void ShowTableOfContents() override {}
  void ShowHelp(const std::string&) override {}
  void NotifyID(int) override {}
  void SoftShutDown() override {}
  // After shutdown, HelpFile falls back to the application's current help file.
  void ShutDown() override { manager_.reset(); }

  bool UnderstandsTopic(const std::string& topic) override {
    if (IWinHelpTester* tester = application_.WinHelpTester()) {
      return tester->CanShowTopic(topic, HelpFile());
    }
    return IsWinHelpFile(HelpFile());
  }
  void DisplayTopic(const std::string&) override {}
  bool UnderstandsContext(int context, const std::string& help_file) override {
    if (IWinHelpTester* tester = application_.WinHelpTester()) {
      return tester->CanShowContext(context, help_file);
    }
    return IsWinHelpFile(help_file);
  }
  void DisplayHelpByContext(int, const std::string&) override {}

 private:
  static bool IsWinHelpFile(const std::string& help_file) {
    return EndsWithIgnoringCase(help_file, ".hlp");
  }
  std::string HelpFile() const {
    // The manager's file is used while the manager lives, since it tracks the last non-empty file
    // a request passed in.
    if (auto manager = manager_.lock()) return manager->GetHelpFile();
    return application_.CurrentHelpFile();
  }

  const HelpApplication& application_;
  std::weak_ptr<IHelpManager> manager_;
};

}  // namespace

// Destroying the manager shuts down every viewer still registered.
HelpManager::~HelpManager() { ShutDownViewers(); }

int HelpManager::Register(std::shared_ptr<ICustomHelpViewer> viewer) {
  // Ids come from a counter that is never decremented, so a released id is not handed out again.
  // The viewer learns its id only after it is in the list.
  const int id = next_id_++;
  viewers_.push_back({id, viewer});
  viewer->NotifyID(id);
  return id;
}

void HelpManager::Release(int viewer_id) {
  // Releasing an id that is not registered changes nothing.
  std::erase_if(viewers_, [viewer_id](const Entry& entry) { return entry.id == viewer_id; });
}

void HelpManager::AssignHelpSelector(std::shared_ptr<IHelpSelector> selector) {
  selector_ = std::move(selector);
}

void HelpManager::TakeHelpFile(const std::string& help_file) {
  // An empty help file keeps the one taken earlier.
  if (!help_file.empty()) help_file_ = help_file;
}

// The requests below work on a copy of the viewer list, so a viewer that
// withdraws while it answers does not disturb the walk.

bool HelpManager::ShowTableOfContents(const std::string& help_file) {
  TakeHelpFile(help_file);
  const std::vector<Entry> viewers = viewers_;
  // With a single registered viewer, that viewer is used without asking the selector.
  if (viewers.size() == 1) {
    if (!viewers[0].viewer->CanShowTableOfContents()) return false;
    viewers[0].viewer->ShowTableOfContents();
    return true;
  }
  std::vector<std::pair<std::string, ICustomHelpViewer*>> able;
  for (const Entry& entry : viewers) {
    if (entry.viewer->CanShowTableOfContents()) {
      able.emplace_back(entry.viewer->GetViewerName(), entry.viewer.get());
    }
  }
  if (able.empty()) return false;
  // Without a selector, or with only one able viewer, the first in registration order wins.
  // Sorting only affects the list the selector sees: for example, "chm" and "WinHelp" are offered
  // as ["chm", "WinHelp"].
  ICustomHelpViewer* chosen = able[0].second;  // registration order, before sorting
  if (able.size() > 1 && selector_ != nullptr) {
    std::stable_sort(able.begin(), able.end(), [](const auto& a, const auto& b) {
      return LessIgnoringCase(a.first, b.first);
    });
    std::vector<std::string> names;
    for (const auto& [name, viewer] : able) names.push_back(name);
    const int index = selector_->TableOfContents(names);
    // An index outside the list, such as a cancelled choice, shows nothing and returns false.
    if (index < 0 || index >= static_cast<int>(able.size())) return false;
    chosen = able[index].second;
  }
  chosen->ShowTableOfContents();
  return true;
}

bool HelpManager::ShowContextHelp(int context, const std::string& help_file) {
  TakeHelpFile(help_file);
  const std::vector<Entry> viewers = viewers_;
  // The first viewer in registration order that is extended and understands the context handles
  // it. The WinHelp viewer is first, so it gets every context it claims.
  for (const Entry& entry : viewers) {
    auto* extended = dynamic_cast<IExtendedHelpViewer*>(entry.viewer.get());
    if (extended != nullptr && extended->UnderstandsContext(context, help_file)) {
      extended->DisplayHelpByContext(context, help_file);
      return true;
    }
  }
  return false;
}

bool HelpManager::ShowKeywordHelp(const std::string& keyword, const std::string& help_file) {
  TakeHelpFile(help_file);
  const std::vector<Entry> viewers = viewers_;
  std::vector<ICustomHelpViewer*> able;
  for (const Entry& entry : viewers) {
    // UnderstandsKeyword returns a count, and any count above zero makes the viewer a candidate.
    if (entry.viewer->UnderstandsKeyword(keyword) > 0) able.push_back(entry.viewer.get());
  }
  if (able.empty()) return false;
  if (able.size() == 1) {
    able[0]->ShowHelp(keyword);
    return true;
  }
  std::vector<std::pair<std::string, ICustomHelpViewer*>> lines;
  for (ICustomHelpViewer* viewer : able) {
    for (std::string& line : viewer->GetHelpStrings(keyword)) {
      lines.emplace_back(std::move(line), viewer);
    }
  }
  // Lines from every able viewer are pooled and sorted. Without a selector the first sorted line
  // is shown, and its viewer receives that line's text, not the original keyword.
  if (lines.empty()) return false;
  std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) {
    return LessIgnoringCase(a.first, b.first);
  });
  int index = 0;
  if (selector_ != nullptr) {
    std::vector<std::string> texts;
    for (const auto& [line, viewer] : lines) texts.push_back(line);
    index = selector_->SelectKeyword(texts);
    if (index < 0 || index >= static_cast<int>(lines.size())) return false;
  }
  lines[index].second->ShowHelp(lines[index].first);
  return true;
}

bool HelpManager::ShowTopicHelp(const std::string& topic, const std::string& help_file) {
  TakeHelpFile(help_file);
  const std::vector<Entry> viewers = viewers_;
  for (const Entry& entry : viewers) {
    auto* extended = dynamic_cast<IExtendedHelpViewer*>(entry.viewer.get());
    if (extended != nullptr && extended->UnderstandsTopic(topic)) {
      extended->DisplayTopic(topic);
      return true;
    }
  }
  return false;
}

void HelpManager::Quit() {
  const std::vector<Entry> viewers = viewers_;
  // Viewers are only soft-shut-down here and stay registered.
  for (const Entry& entry : viewers) entry.viewer->SoftShutDown();
}

void HelpManager::ShutDownViewers() {
  // The list is moved out and cleared before the viewers are told, so a viewer that calls back
  // into the manager during ShutDown finds no viewers and no selector.
  std::vector<Entry> viewers = std::move(viewers_);
  viewers_.clear();
  selector_.reset();
  for (const Entry& entry : viewers) entry.viewer->ShutDown();
}

HelpApplication::~HelpApplication() {
  // The viewers are shut down only if a request ever created the manager.
  if (manager_ != nullptr) manager_->ShutDownViewers();
}

const std::string& HelpApplication::CurrentHelpFile() const {
  // A form's help file, when set, takes precedence over the application's.
  return form_help_file_.empty() ? help_file_ : form_help_file_;
}

HelpManager& HelpApplication::Manager() {
  if (manager_ == nullptr) {
    // The manager is created on first use, and the WinHelp viewer is registered at that moment,
    // ahead of every viewer added later.
    manager_ = std::make_shared<HelpManager>();
    // The framework's WinHelp viewer is always the first one registered.
    auto winhelp = std::make_shared<WinHelpViewer>(*this);
    manager_->Register(winhelp);
    winhelp->SetManager(manager_);
  }
  return *manager_;
}

std::shared_ptr<IHelpManager> HelpApplication::RegisterViewer(
    std::shared_ptr<ICustomHelpViewer> viewer) {
  Manager().Register(std::move(viewer));
  // The caller gets the shared manager to keep; the registration id is dropped here.
  return manager_;
}

IHelpSystem& HelpApplication::HelpSystem() { return Manager(); }

bool HelpApplication::HelpCommand(unsigned command, uintptr_t data) {
  switch (command) {
    case HELP_CONTENTS:
      return Manager().ShowTableOfContents(CurrentHelpFile());
    case HELP_CONTEXT:
      // The data value is narrowed to int to serve as the context number.
      return HelpContext(static_cast<int>(data));
    case HELP_KEY:
      // For HELP_KEY, data is the address of a C string, and zero returns false without asking any
      // viewer.
      return data != 0 && HelpKeyword(reinterpret_cast<const char*>(data));
    case HELP_QUIT:
      Manager().Quit();
      // Quit always reports success.
      return true;
    default:
      return false;
  }
}

bool HelpApplication::HelpContext(int context) {
  return Manager().ShowContextHelp(context, CurrentHelpFile());
}

bool HelpApplication::HelpKeyword(const std::string& keyword) {
  return Manager().ShowKeywordHelp(keyword, CurrentHelpFile());
}

bool HelpApplication::HelpJump(const std::string& topic) {
  return Manager().ShowTopicHelp(topic, CurrentHelpFile());
}

HelpApplication& Application() {
  // The application is built on the first call and destroyed at process exit, when its destructor
  // shuts down the viewers.
  static HelpApplication application;
  return application;
}

}  // namespace tto::help
