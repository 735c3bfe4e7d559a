/*
 * Checks the form encoding done by FormData: which bytes escape() turns into "%XX", and how body()
 * joins the fields, with repeated and empty ones included.
 */
#include "engine/net/FormData.h"

#include <gtest/gtest.h>

namespace {

using engine::FormData;

TEST(FormData, EscapesEachByteOutsideTheUnreservedSet) {
    // A space becomes "+", so a real plus must become "%2B" to stay distinct. Escaping goes byte
    // by byte: "é" is C3 A9 in UTF-8 and gives "%C3%A9".
    const struct {
        const char* text;
        const char* escaped;
    } cases[] = {
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b", "a+b"},
        {"a+b", "a%2Bb"},
        {"&=/?#%", "%26%3D%2F%3F%23%25"},
        {", ", "%2C+"},
        {"\"'", "%22%27"},
        {"[](){}<>", "%5B%5D%28%29%7B%7D%3C%3E"},
        {"*!$;:@", "%2A%21%24%3B%3A%40"},
        {"\n\t", "%0A%09"},
        {"é", "%C3%A9"},
        {"海", "%E6%B5%B7"},
        {"\x7f\xff", "%7F%FF"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormData::escape(c.text), c.escaped);
    }
}

TEST(FormData, JoinsFieldsInTheOrderAdded) {
    FormData form;
    EXPECT_EQ(form.body(), "");
    form.addField("key", "_k1");
    form.addField("app", "VarnelAR");
    form.addField("filepath", "[\"MarqenMarkers/a b.jpg\", \"c.jpg\"]");
    // A repeated name is kept as a further field; it does not replace the first.
    form.addField("key", "again");
    EXPECT_EQ(form.body(), "key=_k1&app=VarnelAR&filepath=%5B%22MarqenMarkers%2Fa+b.jpg%22%2C+%22c."
                           "jpg%22%5D&key=again");
}

TEST(FormData, KeepsEmptyNamesAndValues) {
    FormData form;
    form.addField("", "");
    form.addField("a", "");
    form.addField("", "b");
    EXPECT_EQ(form.body(), "=&a=&=b");
}

} // namespace
