// Stand-in for Shotcut's KeyframableFilter without keyframes: a control's new
// value replaces the property, as Shotcut does while a parameter has no
// keyframes and no animation in or out. A parameter not listed in
// `keyframableParameters` is refused, as Shotcut refuses it.
import QtQuick 2.12

Item {
    property var keyframableParameters: []
    property var startValues: []
    property var middleValues: []
    property var endValues: []
    property bool blockUpdate: true

    function resetSimpleKeyframes() {
        for (var i in keyframableParameters)
            filter.resetProperty(keyframableParameters[i]);
    }

    function initializeSimpleKeyframes() {
        for (var i in keyframableParameters)
            middleValues[i] = filter.getDouble(keyframableParameters[i]);
    }

    function getPosition() {
        return producer.position;
    }

    function isSimpleKeyframesActive() {
        return true;
    }

    function updateFilter(parameter, value, button, position) {
        if (blockUpdate)
            return;
        var index = keyframableParameters.indexOf(parameter);
        if (index < 0) {
            console.log('ERROR: Parameter not found in keyframableParameters:', parameter);
            return;
        }
        if (position !== null)
            middleValues[index] = value;
        filter.resetProperty(parameter);
        filter.set(parameter, middleValues[index]);
    }

    function toggleKeyframes(isEnabled, parameter, value) {
        filter.resetProperty(parameter);
        if (isEnabled)
            filter.set(parameter, value, getPosition());
        else
            filter.set(parameter, value);
    }
}
