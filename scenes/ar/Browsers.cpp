// The two browsers of the ocean-puzzle product: the ocean zones (a tall scrolled list whose
// title follows the scroll position) and the marine library (a paged carousel of creatures).
#include "scenes/ar/ArParts.h"
#include "scenes/ar/BrowserPictures.h"

#include "app/ui/CarouselView.h"
#include "app/ui/ScrollValue_OceanZone.h"
#include "app/ui/SetUIManager.h"
#include "app/ui/UIManager.h"
#include "app/ui/marineLibrary.h"
#include "engine/assets/Sprite.h"

#include "engine/ui/RectMask.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Scrollbar.h"
#include <array>

namespace varnelar::scenes::ar_parts {

using engine::SceneObject;
using engine::vec4;
namespace colour = look::palette;

// Works from the outside in: panel, title, clipped viewport, one tall content object, then a row
// per zone. The scroll view, the scrollbar and ScrollValue_OceanZone come last because they are
// given the content, the handle and the title pictures made before them. The panel starts
// inactive, and c.ui must be set, as it is dereferenced at the end.
void buildOceanZones(SceneObject& ui, Controllers& c) {
    namespace at = layout::oceanZones;
    auto& ocean = look::fill(ui, "Panel_OceanZone", vec4(0), false);
    look::panel(ocean, colour::deepSea);
    auto& title = place(ocean.sceneObject(), "TitleZone", at::title);
    auto& titleImage = look::panel(title, colour::sea);
    look::label(look::fill(title.sceneObject(), "Caption"), "Ocean zones", 60, colour::foam);
    // The insets run left, bottom, right, top. The mask added below clips the rows to this
    // rectangle; the title and the scrollbar are siblings of the viewport, so they are not clipped
    // with the rows.
    auto& viewport =
        look::fill(ocean.sceneObject(), "Viewport",
                   vec4(at::viewportLeft, at::viewportBottom, at::viewportRight, at::viewportTop));
    look::panel(viewport, {1, 1, 1, 0.04f});
    viewport.sceneObject().add<engine::RectMask>();
    auto& content =
        look::place(viewport.sceneObject(), "Content", layout::Top, {0, 0}, at::content);
    struct Zone {
        const char* name;
        const char* text;
    };
    // The index ties a zone together: it picks the row, the picture from oceanZone() and the title
    // sprite. The loop runs to ZoneCount and titles holds 4, so a fifth zone needs an entry here,
    // a larger ZoneCount and a larger titles array, or the loop runs past an end.
    const Zone zones[] = {
        {"Sunlight zone", "0 to 200 m. Light enough for plants to grow: most ocean life swims "
                          "here."},
        {"Twilight zone", "200 to 1,000 m. A blue dusk. Many animals rise to the surface to feed "
                          "at night."},
        {"Midnight zone", "1,000 to 4,000 m. No sunlight at all: animals make their own light."},
        {"Abyss", "4,000 to 6,000 m. Near freezing and crushing, with life around hot vents."},
    };
    std::array<std::shared_ptr<engine::Sprite>, 4> titles;
    for (int i = 0; i < pictures::ZoneCount; ++i) {
        // Rows step down from firstRowY: row 0 lies there, row 2 two rowSteps lower. The content's
        // size comes from the layout and is not worked out from the rows, so more rows need a
        // taller content as well.
        auto& row = look::place(content.sceneObject(), zones[i].name, layout::Top,
                                {0, at::firstRowY - at::rowStep * i}, at::row);
        // i / 3.0f gives 0, 0.33, 0.67 and 1, so the rows darken from pure sea to pure deepSea.
        // The 3 is ZoneCount - 1 and has to change with it; as a float it also keeps the division
        // from truncating to 0.
        look::panel(row, mix(colour::sea, colour::deepSea, i / 3.0f));
        auto picture = pictures::oceanZone(i);
        auto& image =
            look::panel(place(row.sceneObject(), "Picture", at::rowPicture), {1, 1, 1, 1});
        image.setSprite(engine::Sprite::create(picture));
        // The picture and both captions take no touches, so that a drag starting on them is not
        // caught there.
        image.setHitTarget(false);
        look::label(place(row.sceneObject(), "Title", at::rowTitle), zones[i].name, 52,
                    colour::foam, engine::TextAlign::MiddleLeft)
            .setHitTarget(false);
        look::label(place(row.sceneObject(), "About", at::rowText), zones[i].text, 36, colour::mist,
                    engine::TextAlign::UpperLeft)
            .setHitTarget(false);
        // The title's picture while the zone is in view: a band as wide as the title.
        titles[std::size_t(i)] = engine::Sprite::create(
            picture, {0, float(picture->height()) * 0.45f, float(picture->width()),
                      float(picture->width()) * at::title.size.y / at::title.size.x});
    }
    auto& scroll = viewport.sceneObject().add<engine::ScrollView>();
    scroll.setContent(&content);
    scroll.setHorizontal(false);
    scroll.setEnds(engine::ScrollEnds::Elastic);
    scroll.setInertia(true);
    auto& barRect = place(ocean.sceneObject(), "Scrollbar", at::scrollbar);
    look::panel(barRect, colour::track);
    // The handle fills a Sliding area inside the bar, which gives the scrollbar a parent rectangle
    // to move the handle in.
    auto& handle = look::fill(look::fill(barRect.sceneObject(), "Sliding").sceneObject(), "Handle");
    look::panel(handle, colour::mist);
    auto& bar = barRect.sceneObject().add<engine::Scrollbar>();
    bar.setHandleRect(&handle);
    bar.setDirection(engine::ScrollbarDirection::BottomToTop);
    scroll.setVerticalScrollbar(&bar);
    // Needs its three fields before it can follow the scroll. The sprites are in row order, top
    // zone first, and share their textures with the rows' pictures.
    auto& zone = ocean.sceneObject().add<ScrollValue_OceanZone>();
    zone.scrollRect = &scroll;
    zone.titleZone = &titleImage;
    zone.spriteZone = titles;
    // The title shows the zone in view, from the top one down.
    titleImage.setColor({1, 1, 1, 1});
    // Set here so that the title already matches the top row before the list has been scrolled.
    titleImage.setSprite(titles[0]);
    closeButton(ocean.sceneObject(), at::closeY).onClick.add(c.panels, &SetUIManager::CloseAll);
    c.ui->Panel_OceanZone = &ocean.sceneObject();
}

// Builds one page and one dot per creature and hands them to CarouselView, together with the
// window, the current-page mark and the two buttons. The library panel starts inactive; c.ui must
// be set.
void buildMarineLibrary(SceneObject& ui, Controllers& c) {
    namespace at = layout::marineLibrary;
    auto& marine = look::fill(ui, "Panel_MarineZone", vec4(0), false);
    look::panel(marine, colour::deepSea);
    auto& library = marine.sceneObject().add<marineLibrary>();
    // Full width, with room left below and above. The Close button is a child of the panel and not
    // of this area, so it does not belong to the pages.
    auto& pages =
        look::fill(marine.sceneObject(), "Library", vec4(0, at::pagesBottom, 0, at::pagesTop));
    library.libObject = &pages.sceneObject();
    auto& window = place(pages.sceneObject(), "Window", at::window);
    window.sceneObject().add<engine::RectMask>();
    auto& carousel = pages.sceneObject().add<CarouselView>();
    carousel.view_window = &window;
    // Two pages: the next button leads to the second, whose done button closes the library.
    const char* creatures[][2] = {{"Reef fish", "Bright schools that live among the coral."},
                                  {"Sea turtle", "Slow swimmers that travel whole oceans."}};
    // The bound of 2, the creatures table and the choice of picture by i == 0 belong together: a
    // third creature needs a change to each of them.
    for (int i = 0; i < 2; ++i) {
        // Each page is as large as the window and is created at its centre, so the pages start on
        // top of each other.
        auto& page = look::place(window.sceneObject(), creatures[i][0], layout::Centre, {0, 0},
                                 at::window.size);
        look::panel(page, colour::sea);
        look::label(place(page.sceneObject(), "Name", at::name), creatures[i][0], 64, colour::foam);
        auto& picture =
            look::panel(place(page.sceneObject(), "Picture", at::picture), {1, 1, 1, 1});
        picture.setSprite(engine::Sprite::create(pictures::creature(
            i == 0 ? pictures::Creature::ReefFish : pictures::Creature::SeaTurtle)));
        picture.setHitTarget(false);
        look::label(place(page.sceneObject(), "About", at::about), creatures[i][1], 44,
                    colour::mist);
        // Page and dot are pushed in the same pass, so one index stands for the same creature in
        // images and in dots.
        carousel.images.push_back(&page);
        // Centres two dots: x is -dotStep / 2 for the first and +dotStep / 2 for the second. A
        // third would land at 1.5 steps and leave the row off centre.
        auto& dot = look::place(pages.sceneObject(), "Dot" + std::to_string(i), layout::Bottom,
                                {-at::dotStep / 2 + at::dotStep * i, at::dotsY}, at::dot);
        look::panel(dot, colour::mist);
        carousel.dots.push_back(&dot.sceneObject());
    }
    // The mark is a child of the first dot, so the loop above must have filled dots. It starts on
    // page one.
    auto& inDot = look::place(*carousel.dots[0], "InDot", layout::Centre, {0, 0}, at::currentDot);
    look::panel(inDot, colour::sand);
    carousel.inDot = &inDot.sceneObject();
    auto& next = look::button(pages.sceneObject(), "NextButton", "Next", at::next.anchor,
                              at::next.offset, at::next.size, colour::teal);
    next.onClick.add(&carousel, &CarouselView::NextIndex);
    carousel.nextButton = &next.sceneObject();
    // Done has the same anchor, offset and size as Next, so it starts inactive; with both active
    // they would lie over each other.
    auto& done = look::button(pages.sceneObject(), "DoneButton", "Done", at::next.anchor,
                              at::next.offset, at::next.size, colour::coral);
    done.sceneObject().setActive(false);
    done.onClick.add(c.panels, &SetUIManager::CloseAll);
    carousel.closeButton = &done.sceneObject();
    look::button(marine.sceneObject(), "CloseButton", "Close", at::close.anchor, at::close.offset,
                 at::close.size, colour::coral)
        .onClick.add(c.panels, &SetUIManager::CloseAll);
    c.ui->Panel_MarineZone = &marine.sceneObject();
}

} // namespace varnelar::scenes::ar_parts
