// Stand-in for Shotcut's Preset chooser: the properties a preset saves.
import QtQuick 2.12

Item {
    property var parameters: []

    signal beforePresetLoaded()
    signal presetSelected()
}
