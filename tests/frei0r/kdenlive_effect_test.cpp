// Kdenlive's effect description of the filter, read as Kdenlive reads its effect
// files (the conventions of the ones it ships): `tag` is the MLT service, each
// <parameter> names an MLT property, and `default` is the value MLT gets, in the
// filter's own units; a numeric parameter shows that value times `factor`, between
// `min` and `max`, which are in the shown units. Checked against the built module.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "tests/frei0r/frei0r_module.h"

namespace {

// One <parameter>: its attributes and the text of its <name>.
struct EffectParameter {
  std::map<std::string, std::string> attributes;
  std::string title;

  double Number(const std::string& attribute, double absent) const {
    const auto found = attributes.find(attribute);
    return found == attributes.end() ? absent : std::strtod(found->second.c_str(), nullptr);
  }
  // The value Kdenlive shows for `attribute` given in the filter's units.
  double Shown(const std::string& attribute) const {
    return Number(attribute, 0.0) * Number("factor", 1.0);
  }
  // `min` or `max` (shown units) in the filter's units.
  double InFilterUnits(const std::string& attribute) const {
    return Number(attribute, 0.0) / Number("factor", 1.0);
  }
};

struct EffectDescription {
  std::map<std::string, std::string> attributes;  // of <effect>
  std::map<std::string, EffectParameter> parameters;  // by MLT property
};

std::string Text(const xmlChar* text) { return text == nullptr ? "" : reinterpret_cast<const char*>(text); }

// The text inside `node` (an element or an attribute's value).
std::string ContentOf(const xmlNode* node) {
  xmlChar* content = xmlNodeGetContent(node);
  const std::string text = Text(content);
  xmlFree(content);
  return text;
}

std::map<std::string, std::string> AttributesOf(const xmlNode* node) {
  std::map<std::string, std::string> attributes;
  for (const xmlAttr* a = node->properties; a != nullptr; a = a->next) {
    attributes[Text(a->name)] = ContentOf(a->children);
  }
  return attributes;
}

const xmlNode* ChildNamed(const xmlNode* node, const char* name) {
  for (const xmlNode* c = node->children; c != nullptr; c = c->next) {
    if (c->type == XML_ELEMENT_NODE && Text(c->name) == name) return c;
  }
  return nullptr;
}

EffectDescription ReadEffect(const std::string& path) {
  const std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> document(
      xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET), xmlFreeDoc);
  if (document == nullptr) throw std::runtime_error("not well-formed XML: " + path);
  const xmlNode* root = xmlDocGetRootElement(document.get());
  if (root == nullptr || Text(root->name) != "effect") throw std::runtime_error("no <effect>");
  EffectDescription effect{AttributesOf(root), {}};
  for (const xmlNode* c = root->children; c != nullptr; c = c->next) {
    if (c->type != XML_ELEMENT_NODE || Text(c->name) != "parameter") continue;
    EffectParameter parameter{AttributesOf(c), ""};
    if (const xmlNode* title = ChildNamed(c, "name")) parameter.title = ContentOf(title);
    effect.parameters[parameter.attributes["name"]] = parameter;
  }
  return effect;
}

const Frei0rModule& Module() {
  static const Frei0rModule module(TAVRIN_FREI0R_MODULE_PATH);
  return module;
}

// The module's own value of parameter `index` on a new instance.
double ModuleDefault(int index) {
  const f0r_instance_t instance = Module().construct(64, 48);
  double value = -1.0;
  Module().get_param_value(instance, &value, index);
  Module().destruct(instance);
  return value;
}

class KdenliveEffect : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(Module().init(), 1); }
  const EffectDescription effect_ = ReadEffect(TAVRIN_KDENLIVE_EFFECT_PATH);
};

TEST_F(KdenliveEffect, NamesTheModulesServiceAndParameters) {
  // MLT names a frei0r filter after its module's file.
  const std::string service =
      "frei0r." + std::filesystem::path(TAVRIN_FREI0R_MODULE_PATH).stem().string();
  EXPECT_EQ(effect_.attributes.at("tag"), service);
  EXPECT_EQ(effect_.attributes.at("id"), service);
  EXPECT_EQ(effect_.attributes.at("LC_NUMERIC"), "C") << "decimal points in any locale";

  f0r_plugin_info_t info{};
  Module().get_plugin_info(&info);
  ASSERT_EQ(effect_.parameters.size(), static_cast<size_t>(info.num_params));
  // The MLT property of each parameter is its frei0r index; the type fits.
  const std::map<int, std::string> kdenlive_type = {{F0R_PARAM_DOUBLE, "animated"},
                                                    {F0R_PARAM_BOOL, "bool"}};
  for (int index = 0; index < info.num_params; ++index) {
    f0r_param_info_t described{};
    Module().get_param_info(&described, index);
    const auto found = effect_.parameters.find(std::to_string(index));
    ASSERT_NE(found, effect_.parameters.end()) << "no parameter " << index;
    EXPECT_EQ(found->second.title, described.name);
    EXPECT_EQ(found->second.attributes.at("type"), kdenlive_type.at(described.type))
        << described.name;
  }
}

// The amount shows as the effect's "Amount of Blur": 1 at first, 0 to 10 (what
// the host module offers), and MLT gets the module's own default and range.
TEST_F(KdenliveEffect, AmountShowsFromZeroToTenAndStartsAtOne) {
  const EffectParameter& amount = effect_.parameters.at("0");
  EXPECT_DOUBLE_EQ(amount.Shown("default"), 1.0);
  EXPECT_DOUBLE_EQ(amount.Number("min", -1.0), 0.0);
  EXPECT_DOUBLE_EQ(amount.Number("max", -1.0), 10.0);
  EXPECT_DOUBLE_EQ(amount.Number("default", -1.0), ModuleDefault(0));
  EXPECT_DOUBLE_EQ(amount.InFilterUnits("min"), 0.0) << "frei0r numbers run from 0";
  EXPECT_DOUBLE_EQ(amount.InFilterUnits("max"), 1.0) << "to 1";
  EXPECT_EQ(amount.attributes.at("decimals"), "2");
}

TEST_F(KdenliveEffect, HighQualityStartsAsTheModuleDoes) {
  const EffectParameter& quality = effect_.parameters.at("1");
  EXPECT_DOUBLE_EQ(quality.Number("default", -1.0), ModuleDefault(1));
  EXPECT_EQ(quality.attributes.count("factor"), 0u);
}

}  // namespace
