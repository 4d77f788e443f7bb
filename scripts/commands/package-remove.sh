sudo apt remove kz-articles
