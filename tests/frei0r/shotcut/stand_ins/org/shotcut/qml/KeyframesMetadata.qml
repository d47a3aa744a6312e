// Stand-in for the `keyframes` group of Shotcut 22.12's Metadata type.
import QtQml 2.12

QtObject {
    property bool allowTrim: true
    property bool allowAnimateIn: false
    property bool allowAnimateOut: false
    property bool allowSmooth: true
    property var simpleProperties: []
    property string minimumVersion
    property list<Parameter> parameters
}
