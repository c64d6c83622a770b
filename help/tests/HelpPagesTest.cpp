// The help pages as the program folder holds them: every command of the main
// window has its target (an element whose id is the action's name, so that a
// context link page.html#acX lands on it), every local link and anchor
// resolves, every page is reached from the contents, and the pages keep to
// one style sheet with nothing fetched from elsewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct TPage {
    fs::path File;
    std::string Text;
    std::vector<std::string> Ids;
};

std::string ReadText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The few entities the pages and Designer forms use.
std::string DecodeEntities(std::string text)
{
    static const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", " "}, {"&amp;", "&"}};
    for (const auto& [entity, character] : entities)
        for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
            text.replace(at, std::string(entity).size(), character);
    return text;
}

// A menu caption as shown: "&Save Picture..." is "Save Picture...", "&&" an
// ampersand.
std::string WithoutMnemonic(const std::string& caption)
{
    std::string shown;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&' && i + 1 < caption.size())
            ++i;
        shown += caption[i];
    }
    return shown;
}

std::string CollapseSpaces(const std::string& text)
{
    std::string collapsed;
    for (const char c : text) {
        const bool space = c == ' ' || c == '\n' || c == '\r' || c == '\t';
        if (space && (collapsed.empty() || collapsed.back() == ' '))
            continue;
        collapsed += space ? ' ' : c;
    }
    while (!collapsed.empty() && collapsed.back() == ' ')
        collapsed.pop_back();
    return collapsed;
}

std::string StripTags(const std::string& html)
{
    return CollapseSpaces(DecodeEntities(std::regex_replace(html, std::regex("<[^>]*>"), "")));
}

std::vector<std::string> AttributeValues(const std::string& html, const std::string& attribute)
{
    std::vector<std::string> values;
    const std::regex pattern("\\s" + attribute + "\\s*=\\s*(\"([^\"]*)\"|'([^']*)')", std::regex::icase);
    for (auto it = std::sregex_iterator(html.begin(), html.end(), pattern); it != std::sregex_iterator(); ++it)
        values.push_back(DecodeEntities((*it)[2].matched ? (*it)[2].str() : (*it)[3].str()));
    return values;
}

const fs::path& HelpFolder()
{
    static const fs::path folder = HELP_FOLDER;
    return folder;
}

// Every page of the help, read once, by its path relative to the folder.
const std::map<fs::path, TPage>& Pages()
{
    static const std::map<fs::path, TPage> pages = [] {
        std::map<fs::path, TPage> all;
        for (const auto& entry : fs::recursive_directory_iterator(HelpFolder())) {
            if (!entry.is_regular_file() || entry.path().extension() != ".html")
                continue;
            TPage page{entry.path(), ReadText(entry.path()), {}};
            page.Ids = AttributeValues(page.Text, "id");
            all.emplace(fs::relative(entry.path(), HelpFolder()), std::move(page));
        }
        return all;
    }();
    return pages;
}

struct TCommand {
    std::string Action;
    std::string Caption; // as the menu shows it
};

// The actions the main window makes in code, action(acX, "acX", "Caption", ...),
// with their captions as the menus show them.
std::vector<TCommand> ActionsOfTheWindow()
{
    std::vector<TCommand> actions;
    const std::string window = ReadText(MAIN_WINDOW_SOURCE);
    const std::regex action(R"re(\baction\(\s*\w+,\s*"(\w+)",\s*"([^"]*)")re");
    for (auto it = std::sregex_iterator(window.begin(), window.end(), action); it != std::sregex_iterator(); ++it)
        actions.push_back({(*it)[1], WithoutMnemonic((*it)[2])});
    return actions;
}

// The main window's commands, and every action the window's source makes, so
// that a command added later cannot go without help.
std::vector<TCommand> Commands()
{
    std::vector<TCommand> commands = {
        {"acFileOpen", "Open Picture..."},
        {"acFileSave", "Save Picture..."},
        {"acFileLoadSettings", "Load Settings..."},
        {"acFileSaveSettings", "Save Settings..."},
        {"acFilePrint", "Print..."},
        {"acFilePrintSetup", "Print Setup..."},
        {"acFileExit", "Exit"},
        {"acEditCopy", "Copy Picture"},
        {"acEditRotateClockwise", "Rotate Clockwise"},
        {"acEditRotateCounterClockwise", "Rotate Counter-Clockwise"},
        {"acEditCrop", "Crop"},
        {"acEditRedEye", "Remove Red Eye"},
        {"acViewOriginal", "Show Original"},
        {"acViewResult", "Show Result"},
        {"acViewZoomIn", "Zoom In"},
        {"acViewZoomOut", "Zoom Out"},
        {"acViewZoom100", "Actual Size"},
        {"acViewZoomToFit", "Zoom To Fit"},
        {"acViewPhotoInformation", "Photo Information..."},
        {"acHelpContents", "Contents"},
        {"acHelpWebsite", "Visit Website..."},
        {"acHelpCheckForNewVersions", "Check for New Versions..."},
        {"acHelpAbout", "About..."},
        {"acEnhance", "Enhance Picture"},
        {"Preferences1", "Preferences..."},
    };
    for (const TCommand& made : ActionsOfTheWindow()) {
        const auto known = std::find_if(commands.begin(), commands.end(),
                                        [&](const TCommand& command) { return command.Action == made.Action; });
        if (known == commands.end())
            commands.push_back(made);
        else
            known->Caption = made.Caption;
    }
    return commands;
}

// The text of the first heading after position `from`.
std::string NextHeading(const std::string& html, std::size_t from)
{
    static const std::regex heading(R"(<h([1-6])[^>]*>([\s\S]*?)</h\1>)");
    std::smatch match;
    const auto start = html.begin() + static_cast<std::ptrdiff_t>(from);
    if (!std::regex_search(start, html.end(), match, heading))
        return {};
    return StripTags(match[2]);
}

bool IsExternal(const std::string& link)
{
    static const std::regex scheme(R"(^([a-zA-Z][a-zA-Z0-9+.-]*:|//))");
    return std::regex_search(link, scheme);
}

} // namespace

TEST(HelpPages, TheProgramFolderHasTheContents)
{
    ASSERT_TRUE(fs::is_regular_file(HelpFolder() / "index.html")) << HelpFolder();
    EXPECT_TRUE(fs::is_regular_file(HelpFolder() / "style.css"));
    EXPECT_GE(Pages().size(), 10u);
}

// The window's source is read as the test expects, so that its commands are
// really checked below.
TEST(HelpPages, TheWindowsActionsAreFound)
{
    if (ReadText(MAIN_WINDOW_SOURCE).empty())
        GTEST_SKIP() << "no main window source";
    EXPECT_GE(ActionsOfTheWindow().size(), 24u);
}

// Each command's id is on exactly one page, and the heading that follows it
// quotes the caption as the menu shows it.
TEST(HelpPages, EveryCommandHasOneTargetUnderItsCaption)
{
    for (const TCommand& command : Commands()) {
        std::vector<fs::path> found;
        for (const auto& [name, page] : Pages()) {
            if (std::count(page.Ids.begin(), page.Ids.end(), command.Action) == 0)
                continue;
            found.push_back(name);
            const std::regex target("\\sid=\"" + command.Action + "\"");
            std::smatch match;
            ASSERT_TRUE(std::regex_search(page.Text, match, target));
            EXPECT_EQ(NextHeading(page.Text, static_cast<std::size_t>(match.position(0))), command.Caption)
                << command.Action << " on " << name;
        }
        EXPECT_EQ(found.size(), 1u) << command.Action << " should be the id of one element of one page";
    }
}

TEST(HelpPages, IdsAreUniqueOnEachPage)
{
    for (const auto& [name, page] : Pages()) {
        std::set<std::string> seen;
        for (const std::string& id : page.Ids)
            EXPECT_TRUE(seen.insert(id).second) << "id \"" << id << "\" twice on " << name;
    }
}

// Every href and src names a file of the help (and, with #anchor, an id of
// that page); nothing comes from the network, so the pages work offline.
TEST(HelpPages, EveryLinkAndAnchorResolvesLocally)
{
    for (const auto& [name, page] : Pages()) {
        std::vector<std::string> links = AttributeValues(page.Text, "href");
        const std::vector<std::string> sources = AttributeValues(page.Text, "src");
        links.insert(links.end(), sources.begin(), sources.end());
        for (const std::string& link : links) {
            SCOPED_TRACE(name.string() + ": " + link);
            ASSERT_FALSE(link.empty());
            EXPECT_FALSE(IsExternal(link)) << "the help must work offline";
            if (IsExternal(link))
                continue;
            const std::size_t hash = link.find('#');
            const std::string file = link.substr(0, hash);
            const std::string anchor = hash == std::string::npos ? "" : link.substr(hash + 1);
            const fs::path target = file.empty() ? page.File : (page.File.parent_path() / file).lexically_normal();
            ASSERT_TRUE(fs::is_regular_file(target)) << "no file " << target;
            EXPECT_EQ(fs::relative(target, HelpFolder()).string().rfind("..", 0), std::string::npos)
                << "links stay inside the help folder";
            if (anchor.empty())
                continue;
            const auto linked = Pages().find(fs::relative(target, HelpFolder()));
            ASSERT_NE(linked, Pages().end()) << "an anchor into a file that is no page";
            const std::vector<std::string>& ids = linked->second.Ids;
            EXPECT_NE(std::find(ids.begin(), ids.end(), anchor), ids.end()) << "no id \"" << anchor << "\"";
        }
    }
}

TEST(HelpPages, EveryPageIsReachedFromTheContents)
{
    std::set<fs::path> reached{"index.html"};
    std::vector<fs::path> pending{"index.html"};
    while (!pending.empty()) {
        const TPage& page = Pages().at(pending.back());
        pending.pop_back();
        for (const std::string& link : AttributeValues(page.Text, "href")) {
            if (IsExternal(link))
                continue;
            const std::string file = link.substr(0, link.find('#'));
            if (file.empty())
                continue;
            const fs::path target =
                fs::relative((page.File.parent_path() / file).lexically_normal(), HelpFolder());
            if (Pages().count(target) != 0 && reached.insert(target).second)
                pending.push_back(target);
        }
    }
    for (const auto& [name, page] : Pages())
        EXPECT_EQ(reached.count(name), 1u) << name << " is not reached from index.html";
}

// One style sheet for all pages; no styles or scripts of a page's own, and
// what a narrow window and the language need in each head.
TEST(HelpPages, PagesShareOneStyleSheetAndNeedNoScripts)
{
    const std::regex stylesheet(R"re(<link\s+rel="stylesheet"\s+href="([^"]+)">)re");
    for (const auto& [name, page] : Pages()) {
        SCOPED_TRACE(name.string());
        std::vector<fs::path> sheets;
        for (auto it = std::sregex_iterator(page.Text.begin(), page.Text.end(), stylesheet);
             it != std::sregex_iterator(); ++it)
            sheets.push_back(fs::weakly_canonical(page.File.parent_path() / (*it)[1].str()));
        ASSERT_EQ(sheets.size(), 1u);
        EXPECT_EQ(sheets[0], fs::weakly_canonical(HelpFolder() / "style.css"));
        EXPECT_EQ(page.Text.find("<style"), std::string::npos);
        EXPECT_EQ(page.Text.find(" style="), std::string::npos);
        EXPECT_EQ(page.Text.find("<script"), std::string::npos);
        EXPECT_NE(page.Text.find(R"(<meta name="viewport" content="width=device-width, initial-scale=1">)"),
                  std::string::npos);
        EXPECT_NE(page.Text.find("<html lang=\""), std::string::npos);
        EXPECT_FALSE(NextHeading(page.Text, 0).empty()) << "a page without a heading";
    }
}

// The pages speak to photographers about this program only.
TEST(HelpPages, NoWordsAboutOtherSystems)
{
    static const char* const words[] = {"Windows XP", "Microsoft", "ActiveX", "ImageEn", "registry editor",
                                        "HKEY_", ".chm", "Delphi", "C:\\"};
    for (const auto& [name, page] : Pages())
        for (const char* word : words)
            EXPECT_EQ(page.Text.find(word), std::string::npos) << "\"" << word << "\" on " << name;
}
