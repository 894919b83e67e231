// The viewer's data directory beside its bin/ folder, and the caption's font
// found there with nothing else on the data-file search.
#include "CaptionOverlay.h"
#include "PackageData.h"

#include <gtest/gtest.h>

#include <osg/Geode>
#include <osg/MatrixTransform>
#include <osgDB/FileUtils>
#include <osgDB/Registry>
#include <osgText/Text>

#include <cstdlib>
#include <string>

namespace
{
    // Restores the data-file search when it goes.
    class SavedDataPath
    {
    public:
        SavedDataPath(): _saved(osgDB::getDataFilePathList()) {}
        ~SavedDataPath()
        {
            osgDB::setDataFilePathList(_saved);
            // Drops what was loaded under the temporary search, so later tests look their files up
            // again.
            osgDB::Registry::instance()->clearObjectCache();
        }
    private:
        osgDB::FilePathList _saved;
    };

    // Resolves links and relative parts so that two spellings of one file compare equal. With a
    // null buffer realpath allocates the result, which is freed here; a path that can't be
    // resolved gives an empty string.
    std::string realPath(const std::string& path)
    {
        char* resolved = realpath(path.c_str(), 0);
        std::string result = resolved ? resolved : "";
        std::free(resolved);
        return result;
    }
}

TEST(PackageData, IsShareBesideTheExecutablesFolder)
{
    struct Case { const char* executable; const char* directory; };
    // The last two parts of the path are replaced by share/KRMViewer, whether it is absolute or
    // relative. A bare program name has no folder to start from and gives an empty string.
    const Case cases[] = {
        {"/opt/krm/bin/KRMViewer", "/opt/krm/share/KRMViewer"},
        {"/usr/local/bin/KRMViewer", "/usr/local/share/KRMViewer"},
        {"/bin/KRMViewer", "/share/KRMViewer"},
        {"build/bin/KRMViewer", "build/share/KRMViewer"},
        {"KRMViewer", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.directory, getPackageDataDirectory(c.executable)) << c.executable;
}

TEST(PackageData, ExecutablePathIsThisProgramsFile)
{
    std::string self = getExecutablePath();
    ASSERT_FALSE(self.empty());
    EXPECT_EQ('/', self[0]);
    EXPECT_EQ(realPath("/proc/self/exe"), realPath(self));
}

TEST(PackageData, ComesAfterTheSearchsOwnDirectoriesAndOnce)
{
    // Has to come before the search is changed, since it saves the list as it finds it.
    SavedDataPath saved;
    osgDB::setDataFilePathList("/first:/second");
    addPackageDataPath("/opt/krm/bin/KRMViewer");
    // The repeated call must not add a second entry, and the bare name after it must add none.
    addPackageDataPath("/opt/krm/bin/KRMViewer");
    addPackageDataPath("KRMViewer");
    const osgDB::FilePathList expected = {"/first", "/second", "/opt/krm/share/KRMViewer"};
    EXPECT_EQ(expected, osgDB::getDataFilePathList());
}

// This test program sits in the build tree's bin/ as the viewer does.
TEST(PackageData, TheBuildTreesFontIsFoundWithNothingElseOnTheSearch)
{
    SavedDataPath saved;
    osgDB::setDataFilePathList(osgDB::FilePathList());
    // A font cached by an earlier test could be returned without any search, which would prove
    // nothing about the path.
    osgDB::Registry::instance()->clearObjectCache();
    addPackageDataPath(getExecutablePath());

    osg::ref_ptr<osg::Projection> projection = createCaptionOverlay(DEFAULT_CAPTION);
    // Walks down from projection to transform to geode to text. Each cast is asserted before its
    // result is used, so a changed overlay layout fails the test and doesn't crash it.
    osg::MatrixTransform* modelView = dynamic_cast<osg::MatrixTransform*>(projection->getChild(0));
    ASSERT_TRUE(modelView != 0);
    osg::Geode* geode = modelView->getChild(0)->asGeode();
    ASSERT_TRUE(geode != 0);
    osgText::Text* text = dynamic_cast<osgText::Text*>(geode->getDrawable(0));
    ASSERT_TRUE(text != 0);
    ASSERT_TRUE(text->getFont() != 0);
    // Comparing the file rules out another font having been picked up in its place.
    EXPECT_EQ(realPath(KRM_FONT_DIR "/fonts/arial.ttf"), realPath(text->getFont()->getFileName()));
}
