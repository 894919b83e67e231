// What `cmake --install` puts under a prefix, what the system plug-in
// component adds, and an installed viewer drawing its caption in the font the
// build tree draws it in, with no OSG_FILE_PATH.
#include "TestSupport.h"
#include "XvfbSession.h"

#include <gtest/gtest.h>

#include <osg/Version>
#include <osgDB/FileNameUtils>
#include <osgDB/FileUtils>
#include <osgDB/Registry>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace
{
    CommandResult run(const std::vector<std::string>& argv, const std::vector<std::string>& env)
    {
        return runProgram(argv, env, 120.0);
    }

    // Installs the build tree under the test's folder: DESTDIR keeps the
    // absolute destinations there too.
    CommandResult install(const TempDir& dir, const std::vector<std::string>& options)
    {
        std::vector<std::string> argv = {CMAKE_COMMAND, "--install", KRM_BUILD_DIR};
        argv.insert(argv.end(), options.begin(), options.end());
        return run(argv, withVariables(cleanEnvironment(), {"DESTDIR=" + dir.path("root")}));
    }

    // Every file below the folder, by its path from there (a link by its own
    // name, not its target's).
    std::set<std::string> filesBelow(const std::string& folder)
    {
        std::set<std::string> files;
        std::error_code failed;
        for (std::filesystem::recursive_directory_iterator i(folder, failed), end; !failed && i != end; i.increment(failed))
            if (!i->is_directory()) files.insert(i->path().lexically_relative(folder).string());
        return files;
    }

    const std::string PLUGIN = "osgPlugins-" + std::string(osgGetVersion()) + "/osgdb_krm.so";
    // The name the registry looks for a .nc file's reader by: a link to the plug-in.
    const std::string NC_LINK = "osgPlugins-" + std::string(osgGetVersion()) + "/osgdb_nc.so";
}

TEST(Install, APrefixGetsTheViewerThePluginAndTheFont)
{
    TempDir dir;
    CommandResult installed = install(dir, {"--prefix", "/opt/krm"});
    ASSERT_EQ(0, installed.status) << installed.out << installed.err;
    const std::set<std::string> expected = {"opt/krm/bin/KRMViewer", "opt/krm/lib/" + PLUGIN,
                                            "opt/krm/lib/" + NC_LINK, "opt/krm/share/KRMViewer/fonts/arial.ttf"};
    EXPECT_EQ(expected, filesBelow(dir.path("root"))) << installed.out;
    EXPECT_EQ(std::filesystem::read_symlink(dir.path("root/opt/krm/lib/" + NC_LINK)).string(), "osgdb_krm.so");
    // A copy of the font the build tree links to.
    std::string font = readBytes(KRM_FONT_DIR "/fonts/arial.ttf");
    EXPECT_FALSE(font.empty());
    EXPECT_TRUE(font == readBytes(dir.path("root/opt/krm/share/KRMViewer/fonts/arial.ttf")));
}

TEST(Install, TheSystemPluginComponentIsThePluginBesideTheLibrarysOwn)
{
    // Where the library's own plug-ins are, as the registry finds them.
    std::string own = osgDB::findLibraryFile(osgDB::Registry::instance()->createLibraryNameForExtension("osg"));
    ASSERT_FALSE(own.empty());
    std::string expected = osgDB::getFilePath(own).substr(1) + "/osgdb_krm.so";
    std::string link = osgDB::getFilePath(own).substr(1) + "/osgdb_nc.so";

    TempDir dir;
    CommandResult installed = install(dir, {"--component", "system-plugin"});
    ASSERT_EQ(0, installed.status) << installed.out << installed.err;
    EXPECT_EQ((std::set<std::string>{expected, link}), filesBelow(dir.path("root")));
}

TEST(InstalledViewer, DrawsTheCaptionInTheBuildTreesFontWithoutOSGFilePath)
{
    TempDir dir;
    writeModelOrFail(dir.path("model.krm"), gridModel(10, 10, 0.5f, {std::vector<float>(100, 3.0f)}));
    CommandResult installed = install(dir, {"--prefix", "/krm"});
    ASSERT_EQ(0, installed.status) << installed.out << installed.err;
    const std::string prefix = dir.path("root/krm");

    XvfbSession x(dir);
    std::string error;
    ASSERT_TRUE(x.start(&error)) << error;
    auto snapshot = [&](const std::string& viewer, const std::vector<std::string>& vars, const std::string& name) {
        std::vector<std::string> env = cleanEnvironment();
        env.push_back("DISPLAY=" + x.display());
        env.insert(env.end(), vars.begin(), vars.end());
        CommandResult shot = run({viewer, "--snapshot", "1", dir.path(name), "--size", "640x512", dir.path("model.krm")},
                           env);
        EXPECT_EQ(0, shot.status) << name << "\n" << shot.out << shot.err;
        return readBytes(dir.path(name));
    };

    std::string built = snapshot(KRM_VIEWER, {"OSG_LIBRARY_PATH=" KRM_BUILD_DIR "/lib", "OSG_FILE_PATH=" KRM_FONT_DIR},
                                 "built.png");
    ASSERT_FALSE(built.empty());
    std::string fromPrefix = snapshot(prefix + "/bin/KRMViewer", {"OSG_LIBRARY_PATH=" + prefix + "/lib"}, "installed.png");
    EXPECT_TRUE(built == fromPrefix) << "the installed viewer draws another picture";

    // The pictures tell the fonts apart: without its font the caption is
    // drawn in another face.
    ASSERT_TRUE(std::filesystem::remove(prefix + "/share/KRMViewer/fonts/arial.ttf"));
    std::string withoutFont = snapshot(prefix + "/bin/KRMViewer", {"OSG_LIBRARY_PATH=" + prefix + "/lib"}, "nofont.png");
    ASSERT_FALSE(withoutFont.empty());
    EXPECT_FALSE(built == withoutFont);
}
