// AtkUtil: what ATK asks of the toolkit as a whole, the root object (the one bridge's
// application) and the toolkit's name and version.
#include "toolkit/access/atk_objects.h"

namespace {

constexpr const char* kToolkitName = "Zarvik Toolkit";
constexpr const char* kToolkitVersion = "1.0";

}  // namespace

struct ToolkitUtil {
    AtkUtil parent_instance;
};
// ATK asks for its root without saying whose (atk_get_root): the class, of which GLib keeps one
// per process, holds the bridge that answers.
struct ToolkitUtilClass {
    AtkUtilClass parent_class;
    toolkit::access::LinuxBridge* bridge;
};

G_DEFINE_TYPE(ToolkitUtil, toolkit_util, ATK_TYPE_UTIL)

namespace {

ToolkitUtilClass* utilClass() { return static_cast<ToolkitUtilClass*>(g_type_class_peek(toolkit_util_get_type())); }

AtkObject* utilRoot() {
    ToolkitUtilClass* klass = utilClass();
    return klass && klass->bridge ? klass->bridge->rootObject() : nullptr;
}
const gchar* utilToolkitName() { return kToolkitName; }
const gchar* utilToolkitVersion() { return kToolkitVersion; }

}  // namespace

static void toolkit_util_init(ToolkitUtil*) {}

// ATK asks the base class for the root (atk_get_root), so our subclass fills in the base's slots.
static void toolkit_util_class_init(ToolkitUtilClass* klass) {
    klass->bridge = nullptr;
    AtkUtilClass* base = ATK_UTIL_CLASS(g_type_class_peek(ATK_TYPE_UTIL));
    base->get_root = utilRoot;
    base->get_toolkit_name = utilToolkitName;
    base->get_toolkit_version = utilToolkitVersion;
}

namespace toolkit::access::atk {

void setRootBridge(LinuxBridge* bridge) {
    // Referenced for good the first time: ATK asks the class whenever a client does.
    static auto* klass = static_cast<ToolkitUtilClass*>(g_type_class_ref(toolkit_util_get_type()));
    klass->bridge = bridge;
}

LinuxBridge* rootBridge() {
    ToolkitUtilClass* klass = utilClass();
    return klass ? klass->bridge : nullptr;
}

}  // namespace toolkit::access::atk
