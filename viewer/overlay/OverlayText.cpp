/*
 * Turns bytes into characters for the text library, taking valid UTF-8 sequences whole and any
 * other byte by itself. Setting a text and testing for a single line both go through
 * decodeOverlayText, so the test judges the very characters that would be drawn.
 */
#include "OverlayText.h"

namespace
{
    // The length of the valid UTF-8 sequence at pos, and its character;
    // 0 for none (stray, overlong, surrogate, beyond U+10FFFF, cut short).
    size_t readSequence(const std::string& text, size_t pos, unsigned int& character)
    {
        unsigned char lead = static_cast<unsigned char>(text[pos]);
        // C0 and C1 could only start overlong forms, and F5 upwards lies beyond U+10FFFF, so they
        // count as no lead, like a stray continuation byte.
        size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 :
                        lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
        if (length == 0 || pos + length > text.size()) return 0;
        // The mask keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
        // four.
        character = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t i = 1; i < length; ++i)
        {
            unsigned char next = static_cast<unsigned char>(text[pos + i]);
            if ((next & 0xC0) != 0x80) return 0;
            character = (character << 6) | (next & 0x3F);
        }
        const unsigned int smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
        // E0 80 80 has the right shape but gives 0, below the 0x800 a three-byte sequence must
        // reach.
        if (character < smallest[length] || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF))
            return 0;
        return length;
    }
}

osgText::String decodeOverlayText(const std::string& utf8)
{
    osgText::String characters;
    for (size_t pos = 0; pos < utf8.size();)
    {
        unsigned int character = 0;
        size_t length = readSequence(utf8, pos, character);
        if (length == 0)
        {
            // Only one byte is used up, so the next is read afresh: E9 74 gives U+00E9, then "t".
            character = static_cast<unsigned char>(utf8[pos]);
            length = 1;
        }
        characters.push_back(character);
        pos += length;
    }
    return characters;
}

bool isOneOverlayLine(const std::string& utf8)
{
    // A lone byte 0x85 decodes to NEL and fails; an empty text passes.
    for (unsigned int character : decodeOverlayText(utf8))
        if (character < 0x20 || (character >= 0x7F && character <= 0x9F) || character == 0x2028 || character == 0x2029)
            return false;
    return true;
}

void setOverlayText(osgText::Text* text, const std::string& utf8)
{
    text->setText(decodeOverlayText(utf8));
}

osgText::Text* createOverlayLabel(osgText::Font* font, const std::string& utf8, const osg::Vec3& position,
                                  float size, osgText::Text::AlignmentType alignment)
{
    osg::ref_ptr<osgText::Text> text = new osgText::Text;
    text->setFont(font);
    text->setColor(osg::Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    text->setCharacterSize(size, 1.0f);
    text->setFontResolution(40, 40);
    text->setAlignment(alignment);
    text->setPosition(position);
    setOverlayText(text.get(), utf8);
    return text.release();
}
