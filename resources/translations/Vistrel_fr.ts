<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr" sourcelanguage="en">
<context>
    <name></name>
    <message>
        <source>Monitor</source>
        <translation>Écran</translation>
    </message>
</context>
<context>
    <name>MediaPlayer</name>
    <message>
        <source>Delete</source>
        <translation>Effacer</translation>
    </message>
    <message>
        <source>Convert to:</source>
        <translation>Convertir en&#xa0;:</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Sauver</translation>
    </message>
    <message>
        <source>Converting to:</source>
        <translation>Conversion en&#xa0;:</translation>
    </message>
    <message>
        <source>Time elapsed: </source>
        <translation>Temps écoulé&#xa0;: </translation>
    </message>
    <message>
        <source>Time remaining: </source>
        <translation>Temps restant&#xa0;: </translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Error!</source>
        <translation>Erreur&#xa0;!</translation>
    </message>
    <message>
        <source>The recording can&apos;t be played.</source>
        <translation>L&apos;enregistrement ne peut pas être lu.</translation>
    </message>
    <message>
        <source>Can&apos;t open input file!</source>
        <translation>Impossible d&apos;ouvrir le fichier d&apos;entrée&#xa0;!</translation>
    </message>
    <message>
        <source>Access denied. Please choose another destination folder</source>
        <translation>Accès refusé. Veuillez choisir un autre dossier de destination</translation>
    </message>
    <message>
        <source>Error during converting</source>
        <translation>Erreur pendant la conversion</translation>
    </message>
    <message>
        <source>Conversion failed.</source>
        <translation>La conversion a échoué.</translation>
    </message>
    <message>
        <source>Convert</source>
        <translation>Convertir</translation>
    </message>
</context>
<context>
    <name>SettingsDialog</name>
    <message>
        <source>General</source>
        <translation>Général</translation>
    </message>
    <message>
        <source>Interface Language</source>
        <translation>Langue de l&apos;interface</translation>
    </message>
    <message>
        <source>Directory for captured files</source>
        <translation>Dossier des enregistrements</translation>
    </message>
    <message>
        <source>Automatically check for updates</source>
        <translation>Rechercher automatiquement les mises à jour</translation>
    </message>
    <message>
        <source>Send anonymous usage stats to Tolbek</source>
        <translation>Envoyer des statistiques d&apos;utilisation anonymes à Tolbek</translation>
    </message>
    <message>
        <source>Keyboard
shortcuts</source>
        <translation>Raccourcis
clavier</translation>
    </message>
    <message>
        <source>Click in the Keyboard Shortcut field and press the key combination that you want to assign to the menu command.</source>
        <translation>Cliquez dans le champ du raccourci clavier et appuyez sur la combinaison de touches que vous voulez attribuer à la commande du menu.</translation>
    </message>
    <message>
        <source>Start/Stop capture</source>
        <translation>Démarrer/arrêter l&apos;enregistrement</translation>
    </message>
    <message>
        <source>Pause/Resume capture</source>
        <translation>Suspendre/reprendre l&apos;enregistrement</translation>
    </message>
    <message>
        <source>Default settings</source>
        <translation>Réglages par défaut</translation>
    </message>
    <message>
        <source>The key combination you have entered is invalid. You must use at least one modifier key with one alphanumeric key.</source>
        <translation>La combinaison de touches saisie n&apos;est pas valide. Vous devez utiliser au moins une touche de modification avec une touche alphanumérique.</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>Vidéo</translation>
    </message>
    <message>
        <source>Capture settings</source>
        <translation>Réglages d&apos;enregistrement</translation>
    </message>
    <message>
        <source>Codec:</source>
        <translation>Codec&#xa0;:</translation>
    </message>
    <message>
        <source>Use YUV color space (smaller size, lower quality)</source>
        <translation>Utiliser l&apos;espace colorimétrique YUV (fichiers plus petits, qualité moindre)</translation>
    </message>
    <message>
        <source>Maximum capture frame rate</source>
        <translation>Fréquence d&apos;images maximale</translation>
    </message>
    <message>
        <source>Output frame size</source>
        <translation>Taille de l&apos;image en sortie</translation>
    </message>
    <message>
        <source>Full Size</source>
        <translation>Taille réelle</translation>
    </message>
    <message>
        <source>1/2 Size</source>
        <translation>1/2 taille</translation>
    </message>
    <message>
        <source>1/4 Size</source>
        <translation>1/4 taille</translation>
    </message>
    <message>
        <source>Custom size</source>
        <translation>Taille personnalisée</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>Audio settings</source>
        <translation>Réglages audio</translation>
    </message>
    <message>
        <source>Audio Quality</source>
        <translation>Qualité audio</translation>
    </message>
    <message>
        <source>22.05 kHz, mono, 16-bit</source>
        <translation>22,05 kHz, mono, 16 bits</translation>
    </message>
    <message>
        <source>22.05 kHz, stereo, 16-bit</source>
        <translation>22,05 kHz, stéréo, 16 bits</translation>
    </message>
    <message>
        <source>44.1 kHz, mono, 16-bit</source>
        <translation>44,1 kHz, mono, 16 bits</translation>
    </message>
    <message>
        <source>44.1 kHz, stereo, 16-bit</source>
        <translation>44,1 kHz, stéréo, 16 bits</translation>
    </message>
    <message>
        <source>48 kHz, mono, 16-bit</source>
        <translation>48 kHz, mono, 16 bits</translation>
    </message>
    <message>
        <source>48 kHz, stereo, 16-bit</source>
        <translation>48 kHz, stéréo, 16 bits</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>H.264</source>
        <translation>H.264</translation>
    </message>
    <message>
        <source>Select capture folder</source>
        <translation>Choisir le dossier des enregistrements</translation>
    </message>
    <message>
        <source>The key combination you have entered is already used as a Tolbek Vistrel shortcut. Please choose a different combination.</source>
        <translation>La combinaison de touches saisie est déjà utilisée comme raccourci de Tolbek Vistrel. Veuillez choisir une autre combinaison.</translation>
    </message>
    <message>
        <source>The key combination you have entered is already used as a system shortcut. Please choose a different combination.</source>
        <translation>La combinaison de touches saisie est déjà utilisée comme raccourci du système. Veuillez choisir une autre combinaison.</translation>
    </message>
    <message>
        <source>You have set a custom keyboard shortcut that is already registered as a system shortcut and cannot be used. Click Change Shortcuts to set a different shortcut. If you click Continue, the custom shortcut will be inactive.</source>
        <translation>Vous avez défini un raccourci clavier personnalisé qui est déjà enregistré comme raccourci du système et ne peut pas être utilisé. Cliquez sur «&#xa0;Modifier les raccourcis&#xa0;» pour choisir un autre raccourci. Si vous cliquez sur «&#xa0;Continuer&#xa0;», le raccourci personnalisé restera inactif.</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continuer</translation>
    </message>
    <message>
        <source>Change Shortcuts</source>
        <translation>Modifier les raccourcis</translation>
    </message>
</context>
</TS>
