/*
 * Carries the blur settings between MLT properties and LinkSettings. LinkSettingsAt reads the
 * user's properties for one position; KeepSettingsIn stores that result on a frame, and
 * SettingsKeptIn reads it back when the image is rendered, so the animated amount is not evaluated
 * again.
 */
#include "mlt/link_properties.h"

#include <string>

#include "amount/amount_range.h"

namespace {

constexpr const char* kAmount = "amount";
constexpr const char* kHighQuality = "high_quality";
constexpr const char* kLook = "look";

}  // namespace

void SetDefaultLinkProperties(mlt_properties properties) {
  mlt_properties_set_double(properties, kAmount, kAmountDefault);
  mlt_properties_set_int(properties, kHighQuality, 1);
  // Taken from a default LinkSettings, so the property and the struct start with the same look.
  mlt_properties_set(properties, kLook, LookName(LinkSettings().look));
}

LinkSettings LinkSettingsAt(mlt_properties properties, mlt_service service, int position,
                            int length) {
  LinkSettings settings;
  settings.amount = AmountInRange(mlt_properties_anim_get_double(properties, kAmount, position, length));
  settings.high_quality = mlt_properties_get_int(properties, kHighQuality) != 0;
  const char* look = mlt_properties_get(properties, kLook);
  // An unset look keeps the default without a warning; only a name that fails to parse logs one.
  if (look != nullptr && !ParseLook(look, &settings.look)) {
    mlt_log_warning(service, "look \"%s\" is not %s: the %s look is used\n", look,
                    JoinedLookNames("\"", ", ", " or ").c_str(), LookName(settings.look));
  }
  return settings;
}

void KeepSettingsIn(mlt_properties unique, const LinkSettings& settings) {
  mlt_properties_set_double(unique, kAmount, settings.amount);
  mlt_properties_set_int(unique, kHighQuality, settings.high_quality ? 1 : 0);
  mlt_properties_set_int(unique, kLook, static_cast<int>(settings.look));
}

LinkSettings SettingsKeptIn(mlt_properties unique) {
  LinkSettings settings;
  settings.amount = mlt_properties_get_double(unique, kAmount);
  settings.high_quality = mlt_properties_get_int(unique, kHighQuality) != 0;
  // The cast checks nothing: it relies on KeepSettingsIn having stored the look as a number, not a
  // name.
  settings.look = static_cast<BlurLook>(mlt_properties_get_int(unique, kLook));
  return settings;
}
