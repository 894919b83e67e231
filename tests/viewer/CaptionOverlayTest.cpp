// The caption overlay: its four nodes, their settings, and the font through
// the data-file search.
#include "CaptionOverlay.h"
#include "OverlayText.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <osg/Geode>
#include <osg/MatrixTransform>
#include <osgDB/FileUtils>
#include <osgDB/Registry>
#include <osgText/Font>
#include <osgText/Text>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
    // Points the data-file search at one directory while it lives.
    class DataPath
    {
    public:
        // Saves the current search list before replacing it, so that objects of this class can
        // follow one another without leaving a trace in the list.
        DataPath(const std::string& directory): _saved(osgDB::getDataFilePathList())
        {
            osgDB::FilePathList paths;
            paths.push_back(directory);
            osgDB::setDataFilePathList(paths);
            // A font loaded by an earlier test could otherwise come from the registry's cache,
            // without any search of the new path.
            osgDB::Registry::instance()->clearObjectCache();
        }
        ~DataPath() { osgDB::setDataFilePathList(_saved); }
    private:
        osgDB::FilePathList _saved;
    };

    // Walks projection, transform, geode and text, and gives null where a node below the
    // projection has the wrong type or number of children. The projection must have a child, and
    // it still owns the text returned.
    osgText::Text* captionOf(osg::Projection* projection)
    {
        osg::MatrixTransform* modelView = dynamic_cast<osg::MatrixTransform*>(projection->getChild(0));
        if (!modelView || modelView->getNumChildren() != 1) return 0;
        osg::Geode* geode = dynamic_cast<osg::Geode*>(modelView->getChild(0));
        if (!geode || geode->getNumDrawables() != 1) return 0;
        return dynamic_cast<osgText::Text*>(geode->getDrawable(0));
    }
}

TEST(CaptionOverlay, FourNodesWithTheirSettings)
{
    // Has to stand before the overlay is made, because the font is searched for while it is being
    // built.
    DataPath fonts(KRM_FONT_DIR);
    osg::ref_ptr<osg::Projection> projection = createCaptionOverlay("Some caption ");

    ASSERT_EQ(1u, projection->getNumChildren());
    // One unit is 1/1280 of the viewport's width and 1/1024 of its height, with the origin at the
    // lower left; the position and character height below are in these units.
    EXPECT_EQ(osg::Matrixd::ortho2D(0.0, 1280.0, 0.0, 1024.0), projection->getMatrix());

    osg::MatrixTransform* modelView = dynamic_cast<osg::MatrixTransform*>(projection->getChild(0));
    ASSERT_TRUE(modelView != 0);
    // An absolute frame with an identity matrix ignores the transforms above it, so the caption
    // stays put when the camera moves.
    EXPECT_EQ(osg::Transform::ABSOLUTE_RF, modelView->getReferenceFrame());
    EXPECT_TRUE(modelView->getMatrix().isIdentity());
    ASSERT_EQ(1u, modelView->getNumChildren());

    osgText::Text* text = captionOf(projection.get());
    ASSERT_TRUE(text != 0);
    EXPECT_EQ(osg::Vec4(0.0f, 0.0f, 0.0f, 1.0f), text->getColor());
    EXPECT_FLOAT_EQ(20.0f, text->getCharacterHeight());
    EXPECT_FLOAT_EQ(1.0f, text->getCharacterAspectRatio());
    EXPECT_EQ(osg::Vec3(20.0f, 20.0f, 0.0f), text->getPosition());
    // The glyphs are rasterised at 40, twice the character height of 20.
    EXPECT_EQ(40u, text->getFontWidth());
    EXPECT_EQ(40u, text->getFontHeight());
    EXPECT_EQ("Some caption ", text->getText().createUTF8EncodedString());

    // Each node is held by its parent alone.
    EXPECT_EQ(1, modelView->referenceCount());
    // The pointers used in this test are raw and add no reference, so a count above one would mean
    // that something else still holds the node.
    EXPECT_EQ(1, modelView->getChild(0)->referenceCount());
    EXPECT_EQ(1, text->referenceCount());
}

TEST(CaptionOverlay, FontComesFromTheDataPath)
{
    DataPath fonts(KRM_FONT_DIR);
    osg::ref_ptr<osg::Projection> projection = createCaptionOverlay(DEFAULT_CAPTION);
    osgText::Text* text = captionOf(projection.get());
    ASSERT_TRUE(text != 0);
    ASSERT_TRUE(text->getFont() != 0);
    // With a null buffer realpath allocates the result, hence the free below. Links are resolved
    // because the font is expected to carry its real path.
    char* resolved = realpath(KRM_FONT_DIR "/fonts/arial.ttf", 0);
    // Must come before the comparison, since a std::string cannot be made from a null pointer.
    ASSERT_TRUE(resolved != 0);
    EXPECT_EQ(std::string(resolved), text->getFont()->getFileName());
    std::free(resolved);
}

TEST(CaptionOverlay, MissingFontStillGivesTheOverlaySilently)
{
    // An empty directory as the only search path makes sure that the caption font is not found
    // there.
    TempDir empty;
    DataPath fonts(empty.path());
    NotifyCapture notices;
    osg::ref_ptr<osg::Projection> projection = createCaptionOverlay(DEFAULT_CAPTION);
    osgText::Text* text = captionOf(projection.get());
    ASSERT_TRUE(text != 0);
    EXPECT_EQ(DEFAULT_CAPTION, text->getText().createUTF8EncodedString());
    // Whatever the text library falls back to, it is not the caption font.
    if (text->getFont())
    {
        EXPECT_EQ(std::string::npos, text->getFont()->getFileName().find("arial"));
    }
    // Severity numbers fall as messages get more serious, so only those above WARN, such as NOTICE
    // or INFO, may appear.
    for (const NotifyCapture::Line& line : notices.lines())
        EXPECT_GT(line.severity, osg::WARN) << line.text;
}

TEST(CaptionOverlay, NullFontIsPassedOnUnchanged)
{
    // The null font is kept, not replaced by a default, while the text and its size are still set.
    osg::ref_ptr<osgText::Text> text = createCaptionText(0, "caption ");
    EXPECT_TRUE(text->getFont() == 0);
    EXPECT_EQ("caption ", text->getText().createUTF8EncodedString());
    EXPECT_FLOAT_EQ(20.0f, text->getCharacterHeight());
}

TEST(CaptionOverlay, DefaultIsTheMakersOneLineNotice)
{
    const std::string caption = DEFAULT_CAPTION;
    // The size is in bytes and includes the trailing space checked next.
    EXPECT_EQ(40u, caption.size());
    EXPECT_EQ(' ', caption.back());
    EXPECT_EQ(std::string::npos, caption.find('\n'));
    EXPECT_NE(std::string::npos, caption.find("Corvanne"));
}

// Text is UTF-8; a byte of anything else is its Latin-1 character, and
// nothing is dropped or merged with the bytes after it.
TEST(CaptionOverlay, TextIsDecodedAsUtf8WithLatin1ForStrayBytes)
{
    typedef std::vector<unsigned int> Characters;
    struct Case { const char* text; Characters characters; };
    // Each good sequence becomes one character: C2 B5 gives 0xB5 and E2 80 93 gives 0x2013. In a
    // bad one every byte stands for itself: C0 80 would be an overlong zero, ED A0 80 is 0xD800,
    // and F4 90 80 80 is 0x110000, one past the limit. In the last case "(" cannot continue C3, so
    // both are kept.
    const Case cases[] = {
        {"", {}},
        {"m3/s", {'m', '3', '/', 's'}},
        {"\xc2\xb5s", {0xB5, 's'}},
        {"\xc2\xa9 \xe2\x80\x93 \xf0\x9f\x8c\x8a", {0xA9, ' ', 0x2013, ' ', 0x1F30A}},
        {"\xb5s", {0xB5, 's'}},                             // Latin-1
        {"s\xe2\x82", {'s', 0xE2, 0x82}},                  // cut short
        {"\xc0\x80.", {0xC0, 0x80, '.'}},                  // overlong
        {"\xed\xa0\x80", {0xED, 0xA0, 0x80}},             // a surrogate
        {"\xf4\x90\x80\x80", {0xF4, 0x90, 0x80, 0x80}},  // beyond U+10FFFF
        {"\xff\xfe", {0xFF, 0xFE}},
        {"\xc3(", {0xC3, '('}},
    };
    for (const Case& c : cases)
    {
        // The decoded text holds one number per character, so it can be copied into a plain vector
        // and compared whole.
        osgText::String decoded = decodeOverlayText(c.text);
        EXPECT_EQ(c.characters, Characters(decoded.begin(), decoded.end())) << c.text;
    }

    osg::ref_ptr<osgText::Text> text = createCaptionText(0, "\xc2\xa9 Corvanne");
    EXPECT_EQ(0xA9u, text->getText().at(0));
    // The sign takes two bytes but is one character: with the space and eight letters that makes
    // 10 characters from 11 bytes.
    EXPECT_EQ(10u, text->getText().size());
    EXPECT_EQ("\xc2\xa9 Corvanne", text->getText().createUTF8EncodedString());
    // The same check through the whole overlay, as the tests above reach the decoding only
    // directly or through the text alone.
    osg::ref_ptr<osg::Projection> overlay = createCaptionOverlay("\xc2\xa9 Corvanne");
    ASSERT_TRUE(captionOf(overlay.get()) != 0);
    EXPECT_EQ(0xA9u, captionOf(overlay.get())->getText().at(0));
}
