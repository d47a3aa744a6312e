// Stand-in for Shotcut 22.12's Metadata type with the properties its own filters'
// meta.qml files set: a file that sets any other property fails to load, as in
// Shotcut.
import QtQml 2.12

QtObject {
    enum PluginType {
        Filter,
        Producer,
        Transition,
        Link,
        FilterSet
    }

    property int type: Metadata.Filter
    property string name
    property string mlt_service
    property string qml
    property string vui
    property string keywords
    property string icon
    property string gpuAlt
    property string minimumVersion
    property bool isAudio: false
    property bool isHidden: false
    property bool isFavorite: false
    property bool allowMultiple: true
    property bool isClipOnly: false
    property bool isGpuCompatible: true
    property bool needsGPU: false
    readonly property KeyframesMetadata keyframes: KeyframesMetadata {}
}
