// The Tavrin Motion Blur panel in Shotcut: "Amount of Blur" from 0 to 10 (with
// keyframes) and "High Quality". The frei0r filter takes the amount as a tenth of
// it in MLT property '0' (0 to 1) and the quality as a boolean in property '1'.
import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import Shotcut.Controls 1.0 as Shotcut

Shotcut.KeyframableFilter {
    id: panel

    readonly property string amountProperty: '0'
    readonly property string qualityProperty: '1'
    readonly property real amountPerPropertyUnit: 10
    readonly property real defaultAmount: 1
    readonly property bool defaultHighQuality: true

    function propertyValueOf(amount) {
        return amount / amountPerPropertyUnit;
    }

    function setControls() {
        blockUpdate = true;
        amountSlider.value = filter.getDouble(amountProperty, getPosition()) * amountPerPropertyUnit;
        amountKeyframesButton.checked = filter.animateIn <= 0 && filter.animateOut <= 0 && filter.keyframeCount(amountProperty) > 0;
        qualityCheckBox.checked = filter.getDouble(qualityProperty) >= 0.5;
        blockUpdate = false;
        amountSlider.enabled = isSimpleKeyframesActive();
    }

    function updateSimpleKeyframes() {
        updateFilter(amountProperty, propertyValueOf(amountSlider.value), amountKeyframesButton, null);
    }

    function setHighQuality(on) {
        filter.set(qualityProperty, on ? 1 : 0);
    }

    keyframableParameters: [amountProperty]
    startValues: [0]
    middleValues: [propertyValueOf(defaultAmount)]
    endValues: [0]
    width: 350
    height: 100
    Component.onCompleted: {
        if (filter.isNew) {
            filter.set(amountProperty, propertyValueOf(defaultAmount));
            setHighQuality(defaultHighQuality);
            filter.savePreset(preset.parameters);
        }
        setControls();
    }

    GridLayout {
        anchors.fill: parent
        anchors.margins: 8
        columns: 4

        Label {
            text: qsTr('Preset')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.Preset {
            id: preset

            parameters: [amountProperty, qualityProperty]
            Layout.columnSpan: 3
            onBeforePresetLoaded: resetSimpleKeyframes()
            onPresetSelected: {
                setControls();
                initializeSimpleKeyframes();
            }
        }

        Label {
            text: qsTr('Amount of Blur')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.SliderSpinner {
            id: amountSlider

            objectName: 'amountSlider'
            minimumValue: 0
            maximumValue: 10
            stepSize: 0.1
            decimals: 2
            onValueChanged: updateFilter(amountProperty, propertyValueOf(value), amountKeyframesButton, getPosition())
        }

        Shotcut.UndoButton {
            objectName: 'amountUndo'
            onClicked: amountSlider.value = defaultAmount
        }

        Shotcut.KeyframesButton {
            id: amountKeyframesButton

            onToggled: {
                amountSlider.enabled = true;
                toggleKeyframes(checked, amountProperty, propertyValueOf(amountSlider.value));
            }
        }

        Label {
        }

        CheckBox {
            id: qualityCheckBox

            objectName: 'qualityCheckBox'
            text: qsTr('High Quality')
            onClicked: setHighQuality(checked)
        }

        Shotcut.UndoButton {
            objectName: 'qualityUndo'
            Layout.columnSpan: 2
            onClicked: {
                qualityCheckBox.checked = defaultHighQuality;
                setHighQuality(defaultHighQuality);
            }
        }

        Item {
            Layout.fillHeight: true
        }
    }

    Connections {
        function onChanged() {
            setControls();
        }

        function onInChanged() {
            updateSimpleKeyframes();
        }

        function onOutChanged() {
            updateSimpleKeyframes();
        }

        function onAnimateInChanged() {
            updateSimpleKeyframes();
        }

        function onAnimateOutChanged() {
            updateSimpleKeyframes();
        }

        function onPropertyChanged(name) {
            setControls();
        }

        target: filter
    }

    Connections {
        function onPositionChanged() {
            setControls();
        }

        target: producer
    }
}
