// Stand-in for Shotcut's SliderSpinner: a number between two limits.
import QtQuick 2.12

Item {
    property real value
    property real minimumValue: 0
    property real maximumValue: 100
    property real ratio: 1
    property string label
    property int decimals: 0
    property real stepSize: 1
    property real spinnerWidth
    property string suffix
    property string prefix
}
