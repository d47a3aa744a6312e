// Stand-in for one animated parameter of Shotcut 22.12's Metadata `keyframes`.
import QtQml 2.12

QtObject {
    property string name
    property string property
    property var gangedProperties: []
    property bool isCurve: false
    property real minimum: 0
    property real maximum: 1
    property string units
    property bool isRectangle: false
    property int rangeType: 0
}
