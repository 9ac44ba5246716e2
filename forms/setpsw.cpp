// setpsw
